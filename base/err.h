// Error codes and error frames.
//
// Every failure of the system travels as a 16-bit error code: the high byte
// names the module, the low byte the error within it; -1 (0xFFFF) is fatal
// and carries a text saved by err_fatal. A failing operation raises its code
// with err_raise and the innermost error frame on the program-wide chain
// receives it.
//
// A raise is a C++ exception (err_exception) and an ordinary frame is a
// scope that catches it: err_protect(body) pushes a frame, runs the body,
// pops the frame and returns the code that reached it (0 when none did).
// The frame is popped before the caller looks at the code, so a handler
// runs under the enclosing frame and may clean up, retry, translate, show
// or raise again.
//
// Some operations open a long-lived context and return with a frame still on
// the chain (a query program's compilation, a data base transaction). Such a
// frame is flagged: it is a static err_frame pushed with err_push_flagged
// and an unwind action. A raise that meets flagged frames at the head of the
// chain pops each and runs its action (which undoes the context) before the
// exception leaves err_raise for the innermost ordinary frame. The matching
// end operation removes its frame with err_unlink_flagged.
#pragma once

#include <cstdint>

typedef int16_t err_code;

// Fatal code: the text is in err_fatal_text().
constexpr err_code ERR_FATAL = -1;

inline uint8_t err_module_byte(err_code c) { return uint8_t(uint16_t(c) >> 8); }
inline uint8_t err_error_byte(err_code c) { return uint8_t(uint16_t(c) & 0xFF); }

// The exception a raise throws. Only error frames catch it.
struct err_exception {
  err_code code;
};

// One frame of the chain.
struct err_frame {
  uint16_t flag;                    // 0 ordinary; nonzero: stays past its function
  err_frame *prev;                  // frame that was innermost at the push
  void (*unwind)(err_code, void *); // flagged frames: undoes their context
  void *unwind_arg;                 // argument of unwind
};

// Does not return. Runs the unwind actions of the flagged frames at the
// head of the chain, then delivers code to the innermost ordinary frame. A
// code of 0 arrives as 1. An unwind action that raises sends its own code
// on instead.
[[noreturn]] void err_raise(err_code code);

// Does not return: saves text (cut to 49 characters), shows the error box
// for -1 and raises -1.
[[noreturn]] void err_fatal(const char *text);

// The text of the last err_fatal.
const char *err_fatal_text();

// Shows the error box for code ("Erreur %d %d" with the module and error
// bytes, or caption "Bombe!" with the fatal text for -1) and writes it to
// the trace.
void err_report(err_code code);

// Start and stop hooks of the application main; they do nothing.
void err_init();
void err_term();

// Pushes a flagged frame: frame must outlive the push (static storage);
// unwind is called with the code and arg when a raise pops it.
void err_push_flagged(err_frame *frame, void (*unwind)(err_code, void *), void *arg);

// Removes the innermost flagged frame from the chain wherever it stands;
// the frames above it stay linked. Call it only while one is on the chain.
void err_unlink_flagged();

// The innermost frame, null when the chain is empty.
err_frame *err_chain_head();

// Ordinary frames: the scope that err_protect opens. Pushes itself on
// construction and pops on destruction, so a frame never outlives its scope.
class err_scope {
 public:
  err_scope();
  ~err_scope();
  err_scope(const err_scope &) = delete;
  err_scope &operator=(const err_scope &) = delete;
  // Pops the frame now (the destructor then does nothing).
  void pop();

 private:
  err_frame frame_;
  bool pushed_;
};

// Runs body under a new ordinary frame and returns the code that reached
// the frame, 0 when the body finished. The frame is off the chain when this
// returns.
template <class F>
err_code err_protect(F &&body) {
  err_scope scope;
  try {
    body();
  } catch (const err_exception &e) {
    scope.pop();
    return e.code;
  }
  return 0;
}
