// Printers: printer DCs and information contexts of the "PDF", "CUPS" and
// "CAPTURE" drivers, their device capabilities, the document escapes
// (SETABORTPROC, STARTDOC, NEWFRAME, ENDDOC, ABORTDOC ...), the DEVMODE
// they read, and the list of printers for WIN.INI.
//
// A printer DC draws into a page image of the paper's size at the printer's
// resolution (the GDI's rasteriser needs the bits for the draw modes); the
// PDF and print-service printers also keep the page's calls as a vector
// page (printer_vector.h). NEWFRAME paints the vector page onto the Qt
// device (a QPdfWriter, a QPrinter), or the page image where the page used
// what a vector page cannot show, or keeps the image (the capture
// printer), and starts a white page.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStandardPaths>

#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <strings.h>
#include <vector>

#include "platform/codepage.h"
#include "platform/gdi.h"
#include "platform/gdi_internal.h"
#include "platform/kernel.h"
#include "platform/pf_internal.h"
#include "platform/printer_vector.h"
#include "platform/testmode.h"

namespace pf {

enum printer_driver { DRV_PDF, DRV_CUPS, DRV_CAPTURE };

struct printer_device {
  printer_driver driver = DRV_PDF;
  std::string device, port;  // code page 1252
  bool output = false;       // a DC (true) or an information context
  int dpi_x = 300, dpi_y = 300;
  QSizeF paper_mm{210, 297};  // the paper, oriented
  QRectF printable_mm;        // the printable area on it
  int copies = 1;
  QImage page;  // output DCs: the page being drawn
  vector_page vector;  // output DCs of PDF and CUPS: the page's calls
  // The document.
  bool started = false;
  ABORTPROC abort_proc = nullptr;
  std::string document;
  QString pdf_path;  // where the PDF goes (DRV_PDF)
  int pages = 0;
  std::unique_ptr<QFile> file;  // under the QPdfWriter (DRV_PDF)
  bool file_is_device = false;  // the port names a device: written, never removed
  std::unique_ptr<QPdfWriter> pdf;
  std::unique_ptr<QPrinter> printer;
  std::unique_ptr<QPainter> painter;
};

namespace {

std::string g_pdf_output;       // pf_printer_pdf_output, code page 1252
std::string g_pdf_last_output;  // the last file written
std::vector<QImage> g_captured;
std::string g_capture_log;
int g_capture_fail = 0;  // the result of the next capture NEWFRAME, 0 none
bool g_queues_listed = false;  // test mode: list the print service's queues

QString qstr(const std::string &ansi) { return QString::fromStdString(ansi_to_utf8(ansi)); }

// The paper of a DEVMODE paper code, millimetres portrait; empty for none.
QSizeF paper_of(int code) {
  switch (code) {
    case DMPAPER_LETTER: return QSizeF(215.9, 279.4);
    case DMPAPER_LEGAL: return QSizeF(215.9, 355.6);
    case DMPAPER_A3: return QSizeF(297, 420);
    case DMPAPER_A4: return QSizeF(210, 297);
    case DMPAPER_A5: return QSizeF(148, 210);
    default: return QSizeF();
  }
}

// Applies the fields of a DEVMODE that a printer reads: only a DEVMODE of
// this layout and device counts (a stored one may be of another driver or
// damaged), and fields out of range keep the printer's defaults.
void apply_devmode(printer_device *p, const DEVMODE *dm) {
  if (!dm || dm->dmSize != sizeof(DEVMODE) || dm->dmSpecVersion != 0x030A ||
      strncasecmp(dm->dmDeviceName, p->device.c_str(), sizeof dm->dmDeviceName) != 0)
    return;
  QSizeF paper = p->paper_mm.width() <= p->paper_mm.height() ? p->paper_mm : p->paper_mm.transposed();
  if (dm->dmFields & DM_PAPERSIZE) {
    QSizeF s = paper_of(dm->dmPaperSize);
    if (!s.isEmpty()) paper = s;
  }
  if ((dm->dmFields & DM_PAPERLENGTH) && (dm->dmFields & DM_PAPERWIDTH) && dm->dmPaperLength > 0 &&
      dm->dmPaperWidth > 0)
    paper = QSizeF(dm->dmPaperWidth / 10.0, dm->dmPaperLength / 10.0);
  bool landscape = (dm->dmFields & DM_ORIENTATION) &&
                           (dm->dmOrientation == DMORIENT_LANDSCAPE || dm->dmOrientation == DMORIENT_PORTRAIT)
                       ? dm->dmOrientation == DMORIENT_LANDSCAPE
                       : p->paper_mm.width() > p->paper_mm.height();
  p->paper_mm = landscape ? paper.transposed() : paper;
  p->printable_mm = QRectF(QPointF(0, 0), p->paper_mm);
  if ((dm->dmFields & DM_PRINTQUALITY) && dm->dmPrintQuality >= 72 && dm->dmPrintQuality <= 1200)
    p->dpi_x = p->dpi_y = dm->dmPrintQuality;
  if ((dm->dmFields & DM_YRESOLUTION) && dm->dmYResolution >= 72 && dm->dmYResolution <= 1200)
    p->dpi_y = dm->dmYResolution;
  if ((dm->dmFields & DM_COPIES) && dm->dmCopies > 0 && dm->dmCopies <= 99) p->copies = dm->dmCopies;
}

// Pixels of a length in millimetres at dpi (truncated, as a device counts
// whole pixels).
int pixels(double mm, int dpi) { return int(mm * dpi / 25.4 + 1e-9); }

// The defaults of a printer: paper and resolution; false when there is no
// such printer.
bool printer_defaults(printer_device *p, LPCSTR driver, LPCSTR device) {
  if (!driver) return false;
  if (strcasecmp(driver, "PDF") == 0) {
    p->driver = DRV_PDF;
  } else if (strcasecmp(driver, "CAPTURE") == 0) {
    if (!pf_test_mode()) return false;
    p->driver = DRV_CAPTURE;
    // Small pages at a low resolution keep the tests' images small.
    p->dpi_x = p->dpi_y = 100;
  } else if (strcasecmp(driver, "CUPS") == 0) {
    p->driver = DRV_CUPS;
    pf_qt_app();
    QPrinterInfo info = QPrinterInfo::printerInfo(qstr(device ? device : ""));
    if (info.isNull()) return false;
    QPageSize ps = info.defaultPageSize();
    if (ps.isValid()) p->paper_mm = ps.size(QPageSize::Millimeter);
    QList<int> res = info.supportedResolutions();
    p->dpi_x = p->dpi_y = res.isEmpty() ? 300 : std::clamp(res.last(), 72, 1200);
  } else {
    return false;
  }
  p->device = device ? device : "";
  p->printable_mm = QRectF(QPointF(0, 0), p->paper_mm);
  return true;
}

// The result of the PDF file's writes so far: 1, or the SP_ code of its
// error (a full disk, anything else).
int file_result(printer_device *p) {
  if (!p->file) return 1;
  p->file->flush();
  switch (p->file->error()) {
    case QFileDevice::NoError: return 1;
    case QFileDevice::ResourceError: return SP_OUTOFDISK;  // ENOSPC, as Qt reports it
    default: return SP_ERROR;
  }
}

// Ends the document: ENDDOC (print) or an abort (nothing printed, the
// partial PDF removed). Returns 1, or the SP_ code when the PDF could not
// be finished (the file is then removed too).
int end_document(printer_device *p, bool print) {
  if (!p->started) return 1;
  int result = 1;
  bool wrote = p->painter && p->painter->isActive();
  if (wrote) {
    if (!print && p->printer) p->printer->abort();
    p->painter->end();
  }
  p->painter.reset();
  p->pdf.reset();
  p->printer.reset();
  if (p->file) {
    if (print) result = file_result(p);
    p->file->close();
    if (!print || result < 0) {
      if (!p->file_is_device) QFile::remove(p->pdf_path);
    } else if (!cp_from_utf8(codepage::cp1252, p->pdf_path.toStdString(), &g_pdf_last_output)) {
      g_pdf_last_output.clear();
    }
    p->file.reset();
  }
  p->started = false;
  p->abort_proc = nullptr;
  p->pages = 0;
  p->vector.clear();
  return result;
}

// The file a PDF document goes to, before a free name is looked for.
QString pdf_path_for(const printer_device *p) {
  const std::string &port = p->port;
  if (!port.empty() && port.back() != ':') return qstr(port);
  if (!g_pdf_output.empty()) return qstr(g_pdf_output);
  std::string name = p->document.empty() ? "document" : p->document;
  for (char &c : name)
    if (c == '/' || c == '\\' || c == ':') c = '_';
  QString dir = pf_test_mode() ? QString::fromUtf8(pf_temp_dir())
                               : QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (dir.isEmpty()) dir = QDir::homePath();
  QDir().mkpath(dir);
  return dir + "/" + qstr(name) + ".pdf";
}

// "<name> (n).pdf" for "<name>.pdf" (the extension without case), else
// "<path> (n)".
QString numbered_path(const QString &path, int n) {
  QString suffix = QString(" (%1)").arg(n);
  if (path.endsWith(".pdf", Qt::CaseInsensitive)) return path.left(path.size() - 4) + suffix + path.right(4);
  return path + suffix;
}

// Opens the PDF file: the path, else the first free numbered name (an
// existing file is never replaced; a device, as /dev/null, is written to).
bool open_pdf_file(printer_device *p) {
  QString base = pdf_path_for(p);
  for (int n = 1; n < 10000; ++n) {
    QString path = n == 1 ? base : numbered_path(base, n);
    QFileInfo fi(path);
    if (fi.exists() && !fi.isFile() && !fi.isDir() && n == 1) {
      p->file = std::make_unique<QFile>(path);
      p->file_is_device = true;
      p->pdf_path = path;
      return p->file->open(QIODevice::WriteOnly);
    }
    if (fi.exists() || fi.isSymLink()) continue;
    auto f = std::make_unique<QFile>(path);
    if (f->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
      p->file = std::move(f);
      p->file_is_device = false;
      p->pdf_path = path;
      return true;
    }
    if (!QFileInfo::exists(path)) return false;  // not a name taken meanwhile: a real failure
  }
  return false;
}

// Opens the device for the first page; false when it cannot be written.
bool begin_device(printer_device *p) {
  QPageSize size(p->paper_mm, QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
  p->painter = std::make_unique<QPainter>();
  if (p->driver == DRV_PDF) {
    if (!open_pdf_file(p)) {
      p->file.reset();
      return false;
    }
    p->pdf = std::make_unique<QPdfWriter>(p->file.get());
    p->pdf->setPageSize(size);
    p->pdf->setPageMargins(QMarginsF(0, 0, 0, 0));
    p->pdf->setResolution(p->dpi_y);
    p->pdf->setTitle(qstr(p->document));
    p->pdf->setCreator("ZELMORANT-ZAV");
    return p->painter->begin(p->pdf.get());
  }
  QPrinterInfo info = QPrinterInfo::printerInfo(qstr(p->device));
  p->printer = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
  p->printer->setPageSize(size);
  p->printer->setFullPage(true);
  p->printer->setDocName(qstr(p->document));
  p->printer->setCopyCount(p->copies);
  return p->painter->begin(p->printer.get());
}

// Hands the page to the device: 1, or the SP_ code of the failure.
int emit_page(printer_device *p) {
  if (p->driver == DRV_CAPTURE) {
    if (g_capture_fail) {
      int r = g_capture_fail;
      g_capture_fail = 0;
      return r;
    }
    QImage copy = p->page.copy();
    if (copy.isNull()) return SP_OUTOFMEMORY;
    g_captured.push_back(std::move(copy));
    return 1;
  }
  if (!p->painter || !p->painter->isActive()) {
    if (!begin_device(p)) return SP_ERROR;
    // Pages are line art and text: never JPEG.
    p->painter->setRenderHint(QPainter::LosslessImageRendering);
  } else {
    bool ok = p->pdf ? p->pdf->newPage() : p->printer->newPage();
    int r = file_result(p);
    if (r < 0) return r;
    if (!ok) return SP_ERROR;
  }
  QPaintDevice *dev = p->painter->device();
  double sx = dev->width() / p->paper_mm.width(), sy = dev->height() / p->paper_mm.height();
  QRectF target(p->printable_mm.left() * sx, p->printable_mm.top() * sy,
                p->printable_mm.width() * sx, p->printable_mm.height() * sy);
  if (p->vector.raster) {
    p->painter->drawImage(target, p->page);
  } else {
    p->painter->save();
    p->painter->translate(target.topLeft());
    p->painter->scale(target.width() / p->page.width(), target.height() / p->page.height());
    vector_page_play(p->vector, *p->painter);
    p->painter->restore();
  }
  return file_result(p);
}

void log_event(const printer_device *p, const char *name) {
  if (p->driver == DRV_CAPTURE) g_capture_log += std::string(name) + " ";
}

}  // namespace

vector_page *printer_vector_page(printer_device *p) {
  return p && p->output && p->driver != DRV_CAPTURE ? &p->vector : nullptr;
}

HDC printer_create_dc(LPCSTR driver, LPCSTR device, LPCSTR port, const void *devmode, bool output) {
  auto p = std::make_shared<printer_device>();
  if (!printer_defaults(p.get(), driver, device)) return 0;
  p->port = port ? port : "";
  p->output = output;
  apply_devmode(p.get(), static_cast<const DEVMODE *>(devmode));
  if (output) {
    p->page = QImage(printer_caps(p.get(), HORZRES), printer_caps(p.get(), VERTRES), QImage::Format_RGB32);
    if (p->page.isNull()) return 0;
    p->page.fill(0xFFFFFFFFu);
  }
  HDC h = pf_gdi_new_dc(output ? DC_PRINTER : DC_INFO);
  gdi_dc_of(h)->printer = std::move(p);
  return h;
}

QImage *printer_page(printer_device *p) { return p && !p->page.isNull() ? &p->page : nullptr; }

int printer_caps(const printer_device *p, int index) {
  switch (index) {
    case DRIVERVERSION: return 0x030A;
    case TECHNOLOGY: return DT_RASPRINTER;
    case HORZSIZE: return int(std::lround(p->printable_mm.width()));
    case VERTSIZE: return int(std::lround(p->printable_mm.height()));
    case HORZRES: return pixels(p->printable_mm.width(), p->dpi_x);
    case VERTRES: return pixels(p->printable_mm.height(), p->dpi_y);
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    case NUMBRUSHES:
    case NUMPENS:
    case NUMCOLORS: return -1;
    case NUMFONTS: return 0;
    case RASTERCAPS: return RC_BITBLT | RC_STRETCHBLT;
    case ASPECTX:
    case ASPECTY: return 10;
    case ASPECTXY: return 14;
    case LOGPIXELSX: return p->dpi_x;
    case LOGPIXELSY: return p->dpi_y;
    default: return 0;
  }
}

int printer_escape(HDC h, printer_device *p, int escape, int in_size, const void *in, void *out) {
  if (!p->output) return 0;
  switch (escape) {
    case SETABORTPROC:
      p->abort_proc = reinterpret_cast<ABORTPROC>(const_cast<void *>(in));
      return 1;
    case STARTDOC: {
      if (p->started) return SP_ERROR;
      const char *name = static_cast<const char *>(in);
      size_t n = name ? (in_size >= 0 ? strnlen(name, size_t(in_size)) : std::strlen(name)) : 0;
      p->document.assign(name ? name : "", n);
      p->started = true;
      p->pages = 0;
      log_event(p, "STARTDOC");
      return 1;
    }
    case NEWFRAME: {
      log_event(p, "NEWFRAME");
      if (!p->started) return SP_ERROR;
      if (p->abort_proc && !p->abort_proc(h, 0)) {
        end_document(p, false);
        return SP_APPABORT;
      }
      int r;
      try {
        r = emit_page(p);
      } catch (const std::bad_alloc &) {
        r = SP_OUTOFMEMORY;
      }
      p->page.fill(0xFFFFFFFFu);
      p->vector.clear();
      if (r < 0) {
        end_document(p, false);
        return r;
      }
      ++p->pages;
      return 1;
    }
    case ENDDOC:
      log_event(p, "ENDDOC");
      if (!p->started) return SP_ERROR;
      return end_document(p, true);
    case ABORTDOC:
      log_event(p, "ABORTDOC");
      if (!p->started) return SP_ERROR;
      end_document(p, false);
      return 1;
    case GETPHYSPAGESIZE:
    case GETPRINTINGOFFSET: {
      if (!out) return SP_ERROR;
      POINT *pt = static_cast<POINT *>(out);
      if (escape == GETPHYSPAGESIZE)
        *pt = POINT{pixels(p->paper_mm.width(), p->dpi_x), pixels(p->paper_mm.height(), p->dpi_y)};
      else
        *pt = POINT{pixels(p->printable_mm.left(), p->dpi_x), pixels(p->printable_mm.top(), p->dpi_y)};
      return 1;
    }
    default: return 0;
  }
}

void printer_release(printer_device *p) { end_document(p, false); }

}  // namespace pf

using namespace pf;

int Escape(HDC h, int escape, int in_size, const void *in, void *out) {
  gdi_dc *dc = gdi_dc_of(h);
  if (!dc) return SP_ERROR;
  if (escape == QUERYESCSUPPORT) {
    if (!in) return 0;
    int16_t e;
    std::memcpy(&e, in, sizeof e);
    if (!dc->printer || !dc->printer->output) return e == QUERYESCSUPPORT;
    switch (e) {
      case NEWFRAME: case ABORTDOC: case QUERYESCSUPPORT: case SETABORTPROC: case STARTDOC:
      case ENDDOC: case GETPHYSPAGESIZE: case GETPRINTINGOFFSET: return 1;
      default: return 0;
    }
  }
  if (!dc->printer) return 0;
  return printer_escape(h, dc->printer.get(), escape, in_size, in, out);
}

BOOL pf_printer_default_devmode(LPCSTR driver, LPCSTR device, DEVMODE *out) {
  printer_device p;
  if (!out || !printer_defaults(&p, driver, device)) return FALSE;
  std::memset(out, 0, sizeof *out);
  std::strncpy(out->dmDeviceName, device ? device : "", sizeof out->dmDeviceName - 1);
  out->dmSpecVersion = 0x030A;
  out->dmDriverVersion = 0x0100;
  out->dmSize = sizeof(DEVMODE);
  out->dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_COPIES |
                  DM_PRINTQUALITY | DM_YRESOLUTION;
  bool landscape = p.paper_mm.width() > p.paper_mm.height();
  QSizeF portrait = landscape ? p.paper_mm.transposed() : p.paper_mm;
  out->dmOrientation = landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
  out->dmPaperSize = 0;
  for (int code : {DMPAPER_A4, DMPAPER_LETTER, DMPAPER_LEGAL, DMPAPER_A3, DMPAPER_A5})
    if (std::abs(paper_of(code).width() - portrait.width()) < 0.5 &&
        std::abs(paper_of(code).height() - portrait.height()) < 0.5)
      out->dmPaperSize = int16_t(code);
  out->dmPaperWidth = int16_t(std::lround(portrait.width() * 10));
  out->dmPaperLength = int16_t(std::lround(portrait.height() * 10));
  out->dmScale = 100;
  out->dmCopies = 1;
  out->dmPrintQuality = int16_t(p.dpi_x);
  out->dmYResolution = int16_t(p.dpi_y);
  return TRUE;
}

namespace {

// The print service's queues that the printer list can hold (code page
// 1252, at most 32 characters), in the service's order.
std::vector<std::string> listed_queues() {
  std::vector<std::string> out;
  if (pf_test_mode() && !g_queues_listed) return out;
  pf_qt_app();
  for (const QString &name : QPrinterInfo::availablePrinterNames()) {
    std::string ansi;
    if (!cp_from_utf8(codepage::cp1252, name.toStdString(), &ansi) || ansi.empty() || ansi.size() > 32)
      continue;
    out.push_back(ansi);
  }
  return out;
}

}  // namespace

void pf_printer_enum(pf_printer_proc proc, void *data) {
  if (!proc) return;
  proc("PDF", "PDF", "FILE:", data);
  for (const std::string &q : listed_queues()) proc(q.c_str(), "CUPS", "CUPS:", data);
  if (pf_test_mode()) proc("Capture", "CAPTURE", "NUL:", data);
}

void pf_printer_queues_listed(BOOL on) { g_queues_listed = on != FALSE; }

const char *pf_printer_default_queue() {
  static std::string name;
  name.clear();
  std::vector<std::string> queues = listed_queues();
  if (queues.empty()) return "";
  std::string ansi;
  if (cp_from_utf8(codepage::cp1252, QPrinterInfo::defaultPrinterName().toStdString(), &ansi))
    for (const std::string &q : queues)
      if (q == ansi) name = q;
  return name.c_str();
}

void pf_printer_pdf_output(LPCSTR path) { g_pdf_output = path ? path : ""; }

const char *pf_printer_pdf_last_output() { return g_pdf_last_output.c_str(); }

int pf_printer_capture_count() { return int(g_captured.size()); }

COLORREF pf_printer_capture_pixel(int page, int x, int y) {
  if (page < 0 || page >= int(g_captured.size())) return CLR_INVALID;
  const QImage &img = g_captured[size_t(page)];
  if (!img.rect().contains(x, y)) return CLR_INVALID;
  QRgb p = img.pixel(x, y);
  return RGB(qRed(p), qGreen(p), qBlue(p));
}

BOOL pf_printer_capture_size(int page, int *width, int *height) {
  if (page < 0 || page >= int(g_captured.size())) return FALSE;
  if (width) *width = g_captured[size_t(page)].width();
  if (height) *height = g_captured[size_t(page)].height();
  return TRUE;
}

void pf_printer_capture_clear() {
  g_captured.clear();
  g_capture_log.clear();
  g_capture_fail = 0;
}

const char *pf_printer_capture_log() { return g_capture_log.c_str(); }

void pf_printer_capture_fail_next(int result) { g_capture_fail = result < 0 ? result : 0; }
