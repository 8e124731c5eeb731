// Error codes and error frames: the chain, the raise, the fatal raise and
// the standard error box.
#include "base/err.h"

#include <cassert>
#include <cstdio>
#include <cstring>

#include "base/env.h"
#include "platform/user.h"

namespace {

err_frame *g_head = nullptr;  // innermost frame
char g_fatal_text[50];        // text of the last err_fatal, at most 49 chars

}  // namespace

err_frame *err_chain_head() { return g_head; }

err_scope::err_scope() : frame_{0, g_head, nullptr, nullptr}, pushed_(true) { g_head = &frame_; }

err_scope::~err_scope() { pop(); }

void err_scope::pop() {
  if (!pushed_) return;
  pushed_ = false;
  // Flagged frames pushed inside this scope and left there by a function
  // that returned would be lost with it: they must be gone by now.
  assert(g_head == &frame_);
  g_head = frame_.prev;
}

void err_push_flagged(err_frame *frame, void (*unwind)(err_code, void *), void *arg) {
  frame->flag = 1;
  frame->prev = g_head;
  frame->unwind = unwind;
  frame->unwind_arg = arg;
  g_head = frame;
}

void err_unlink_flagged() {
  err_frame *visited = nullptr;
  err_frame *f = g_head;
  while (f && f->flag == 0) {
    visited = f;
    f = f->prev;
  }
  assert(f && "err_unlink_flagged without a flagged frame");
  if (!f) return;
  if (visited)
    visited->prev = f->prev;
  else
    g_head = f->prev;
}

void err_raise(err_code code) {
  if (code == 0) code = 1;
  // Flagged frames at the head land first: pop each and let it undo its
  // context; the code then travels on, as their handlers raise it again.
  while (g_head && g_head->flag != 0) {
    err_frame *f = g_head;
    g_head = f->prev;
    if (f->unwind) f->unwind(code, f->unwind_arg);
  }
  throw err_exception{code};
}

void err_fatal(const char *text) {
  size_t n = std::strlen(text);
  if (n >= sizeof g_fatal_text) n = sizeof g_fatal_text - 1;
  std::memcpy(g_fatal_text, text, n);
  g_fatal_text[n] = '\0';
  err_report(ERR_FATAL);
  err_raise(ERR_FATAL);
}

const char *err_fatal_text() { return g_fatal_text; }

void err_report(err_code code) {
  char text[64];
  const char *caption;
  const char *shown;
  if (code == ERR_FATAL) {
    caption = "Bombe!";
    shown = g_fatal_text;
  } else {
    caption = "";
    std::snprintf(text, sizeof text, "Erreur %d %d", err_module_byte(code), err_error_byte(code));
    shown = text;
  }
  MessageBeep(0);
  MessageBox(0, shown, caption, MB_TASKMODAL | MB_ICONHAND);
  env_trace_printf("%s %s\n", caption, shown);
}

void err_init() {}
void err_term() {}
