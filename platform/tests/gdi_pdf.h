// Reading back the PDF files the printers write, for tests: the number of
// pages and each page's media box, found in the file's page objects.
#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace gdi_test {

struct pdf_page_box {
  double x0, y0, x1, y1;  // points; all 0 when the page has none
};

// The media boxes of the file's pages, in file order (a page object is a
// dictionary with /Type /Page); empty when the file cannot be read.
inline std::vector<pdf_page_box> pdf_pages(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  std::vector<pdf_page_box> pages;
  for (size_t at = text.find("/Type"); at != std::string::npos; at = text.find("/Type", at + 5)) {
    size_t p = at + 5;
    while (p < text.size() && isspace(static_cast<unsigned char>(text[p]))) ++p;
    if (text.compare(p, 5, "/Page") != 0 || (p + 5 < text.size() && isalpha(static_cast<unsigned char>(text[p + 5]))))
      continue;
    size_t begin = text.rfind(" obj", at), end = text.find("endobj", at);
    if (begin == std::string::npos || end == std::string::npos) continue;
    pdf_page_box b{0, 0, 0, 0};
    size_t mb = text.find("/MediaBox", begin);
    if (mb != std::string::npos && mb < end)
      std::sscanf(text.c_str() + mb, "/MediaBox [%lf %lf %lf %lf", &b.x0, &b.y0, &b.x1, &b.y1);
    pages.push_back(b);
  }
  return pages;
}

}  // namespace gdi_test
