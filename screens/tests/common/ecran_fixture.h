// The shared test tools of the screen engine's tests.
//
// ecran_fixture: the engine fixture (bd_fixture) on the screens' test
// schema "mini-screens" (resource 3200) with the screen module started
// before the load, the program's and the fixture's resources, the window
// framework and a desktop, a recorder of message boxes (boxes_: their
// texts, answered with answer_) and a queue of steps run one per idle turn
// of the harness (steps_). A project "P1" with t1 "alpha" and t2 "beta" is
// made at set-up, and the folder screens-demo/ where tests save the
// screenshots a person looks at. TearDown fails the test when a screen instance is still
// open; the engine fixture then checks handles, locks and programs.
//
// The test resolver binds the procedures that the fixture's screens name
// and the engine does not resolve itself to trampolines that call what a
// test puts in ecran_fixture::ops (group operations by procedure number:
// 0 ecran_ajouter, 1 ecran_modifier, 2 ecran_detruire, 3 ecran_fermer, 51
// ecran_annuler ...), ::page_handler (83 and 128: the pages' handlers;
// unset, the default handler) and ::class_procedure (153, o's class
// procedure, bound always; it answers 0 while unset).
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "db/tests/common/bd_fixture.h"
#include "framework/fw_message.h"
#include "platform/win.h"
#include "screens/ecran.h"

class ecran_fixture : public bd_fixture {
 public:
  static int16_t (*page_handler)(HWND dialog, fm_message *msg);
  static int16_t (*ops[160])(ecran_instance *inst, fm_message *msg, uint32_t operand, int16_t phase);
  static int16_t (*class_procedure)(bd_value *occ, void *message);

 protected:
  void SetUp() override;
  void TearDown() override;
  void start_modules() override;
  void stop_modules() override;

  // Records of the current set by table and name (nom), or by table and
  // position.
  uint32_t screen(const char *nom);
  uint32_t group(const char *nom);
  uint32_t record(unsigned table, unsigned index);
  // The field of a group bound to an attribute name, of a given type
  // (-2: any).
  uint32_t field(uint32_t grp, const char *attr_name, int16_t type = -2);
  int32_t open_count();

  // Opens a screen on one occurrence of its key group (0: no entry) at a
  // page (0: its first), expecting no error, and pumps.
  mm_handle open(const char *screen_name, const char *key_group, mm_handle occurrence, uint32_t page = 0);
  // The n-th PAGE of a screen.
  uint32_t page_of(const char *screen_name, unsigned n);
  // The dialog of a page of an open instance (0 when closed).
  HWND dialog(mm_handle h, uint32_t page);
  // Closes every open page of an instance and pumps.
  void close_all(mm_handle h);

  mm_handle make_t(const char *code, int32_t num);
  // A u of a t (inside the caller's transaction).
  mm_handle make_u(mm_handle t, const char *name);
  void write(mm_handle h, uint32_t a, bd_value v);
  std::string read(mm_handle h, uint32_t a);

  // The set the fixture loads: "mini-screens" (3200), or a variant of it
  // that a derived fixture names in its constructor.
  uint16_t screens_schema_ = 3200;
  HWND desk_ = 0;
  std::deque<std::function<void()>> steps_;
  std::vector<std::string> boxes_;
  int16_t answer_ = 1;
  uint32_t T = 0, a_code = 0, a_num = 0;
  mm_handle projet_ = 0, t1_ = 0, t2_ = 0;
  bool framework_ = false;
};
