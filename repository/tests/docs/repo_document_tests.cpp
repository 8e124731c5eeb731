// Repository documents in the running editor: Util > Repository makes a
// repository of the model's project, its window shows the project and
// installs the "&Repository" bar; Save As writes a repository file that
// Open reads back equal; a model file is refused; the close question;
// errors of the window's commands reported while the editor goes on; the
// save password; the representation window and its "?"; the places of a
// kind's windows; the short names. File dialogs get typed input, message
// boxes recorded answers.
#include "repository/tests/docs/repo_doc_fixture.h"

namespace app_test {
namespace {

using namespace repo_docs;

// Util > Repository: a repository whose project is the model's (same
// internal key), in a window titled "Repository: Untitled" that shows the
// project and installs the "&Repository" bar; the Util item is marked;
// a second Util > Repository activates the same window.
TEST_F(RepoDocumentTest, UtilRepositoryMakesARepositoryOfTheModelsProject) {
  struct seen_t {
    std::string title, project, organisation, owner, model_key, repo_key;
    bool bar = false, checked = false, active = false;
    size_t windows = 0, instances = 0;
    int16_t save_state = -1;
    std::vector<std::string> boxes;
  } seen;
  on_idle({[&] {
             uint32_t model = model_db();
             ASSERT_NE(model, 0u);
             bd_db_select(model);
             bd_value p = project_of(model);
             write_text(p, "projet", "organisation", "Acme");
             EXPECT_EQ(repo_window_exists(), 0);
             command(1793);
           },
           [&] {
             HWND w = repo_first_window();
             ASSERT_NE(w, HWND(0)) << "the repository window opened";
             seen.title = text_of(w);
             seen.project = item(w, REPO_ITEM_PROJECT);
             seen.organisation = item(w, REPO_ITEM_ORGANISATION);
             seen.owner = item(w, REPO_ITEM_OWNER);
             seen.model_key = key_of(project_of(model_db()), "projet");
             seen.repo_key = key_of(project_of(d()->db), "projet");
             HMENU bar = GetMenu(fw_desktop), owner = 0;
             int16_t pos = 0;
             seen.bar = bar == repo_menu(REPO_MENU_WINDOW) && menu_locate(bar, REPO_CMD_UPDATE_REPOSITORY, &owner, &pos);
             seen.save_state = item_state(REPO_CMD_SAVE);
             seen.instances = bd_instance_list().size();
             pf_harness_save_png(w, png("repo_window").c_str());
             pf_harness_save_screen_png(png("repo_window_screen").c_str());
             command(1793);
           },
           [&] {
             size_t n = 0;
             for (int32_t i = 0; i < tab_count(fw_registry); ++i) {
               HWND w = 0;
               tab_read(fw_registry, i, &w, 1);
               if (repo_document_of_window(w)) ++n;
             }
             seen.windows = n;
             seen.active = GetActiveWindow() == repo_first_window();
             seen.checked = repo_window_exists() != 0;
             seen.boxes = boxes_;
           },
           quit()});
  app_run();
  EXPECT_EQ(seen.title, "Repository: Untitled");
  EXPECT_EQ(seen.project, "Project1");
  EXPECT_EQ(seen.organisation, "Acme");
  EXPECT_EQ(seen.owner, "");
  EXPECT_EQ(seen.repo_key, seen.model_key) << "the project keeps its internal key";
  EXPECT_NE(seen.repo_key, "NULL");
  EXPECT_TRUE(seen.bar) << "the window installs MENU 1004";
  EXPECT_EQ(seen.save_state & MENU_STATE_GREYED, MENU_STATE_GREYED) << "a new repository is not modified";
  EXPECT_EQ(seen.instances, 2u);
  EXPECT_EQ(seen.windows, 1u) << "the second command activates the window";
  EXPECT_TRUE(seen.active);
  EXPECT_TRUE(seen.checked);
  EXPECT_TRUE(seen.boxes.empty()) << seen.boxes[0];
}

// Save As writes a repository file (VERSION "UVO" "2.1" "D" "2.1" "WIN")
// named after the file; Save is then greyed though the save stamped the
// project's date; Close asks nothing; Open reads the file into a window
// equal to the one saved.
TEST_F(RepoDocumentTest, SaveAsThenOpenGivesTheSameRepository) {
  std::string before, after, title, reopened_title;
  int16_t modified_state = -1, saved_state = -1;
  bool dated = false, closed = false, unmodified = false;
  on_idle({[&] { command(1793); },
           [&] {
             ASSERT_TRUE(doc());
             bd_db_select(d()->db);
             write_text(project_of(d()->db), "projet", "responsable", "Ann");
             modified_state = item_state(REPO_CMD_SAVE);
             command(REPO_CMD_SAVE_AS);
           },
           type_file("repo1"),
           [&] {
             ASSERT_TRUE(doc());
             title = text_of(repo_first_window());
             saved_state = item_state(REPO_CMD_SAVE);
             unmodified = repo_document_modified(doc()) == 0;
             bd_db_select(d()->db);
             bd_value date;
             bd_value p = project_of(d()->db);
             bd_call_consulter(&p, att("projet", "date_modif"), &date);
             dated = !date.null1;
             before = bd_snapshot(false);
             command(REPO_CMD_CLOSE);
           },
           [&] {
             closed = repo_first_window() == 0 && bd_instance_list().size() == 1;
             command(1793);
           },
           [&] { command(REPO_CMD_OPEN); },
           type_file("repo1.KOV"),
           [&] {
             ASSERT_TRUE(doc());
             reopened_title = text_of(repo_first_window());
             bd_db_select(d()->db);
             after = bd_snapshot(false);
             EXPECT_EQ(item(repo_first_window(), REPO_ITEM_OWNER), "Ann");
             EXPECT_EQ(repo_document_modified(doc()), 0);
           },
           quit()});
  app_run();
  EXPECT_EQ(modified_state & MENU_STATE_GREYED, 0) << "Save is enabled once the repository changed";
  EXPECT_EQ(saved_state & MENU_STATE_GREYED, MENU_STATE_GREYED) << "after a save the document is not modified";
  EXPECT_TRUE(unmodified);
  EXPECT_TRUE(dated) << "the save stamps the project's date";
  EXPECT_EQ(title, "Repository: repo1.KOV");
  EXPECT_TRUE(closed) << "Close of an unmodified repository asks nothing and destroys its data base";
  EXPECT_EQ(reopened_title, "Repository: repo1.KOV");
  EXPECT_FALSE(before.empty());
  EXPECT_EQ(after, before) << "the repository read back equals the one written";
  // The file's first section: VERSION with its five texts.
  const std::string bytes = file_bytes(path("repo1.KOV"));
  std::string version;
  for (const char *t : {"UVO", "2.1", "D", "2.1", "WIN"}) version += std::string(1, char(std::strlen(t))) + t;
  ASSERT_GT(bytes.size(), 12 + version.size());
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x07VERSION", 8));
  EXPECT_EQ(bytes.substr(12, version.size()), version);
  EXPECT_TRUE(boxes_.empty()) << (boxes_.empty() ? "" : boxes_[0]);
}

// Open Repository takes repository files only: a model file is refused
// with the kind message and no document is made; the open repository was
// closed first.
TEST_F(RepoDocumentTest, AModelFileDoesNotOpenAsARepository) {
  size_t instances = 0;
  bool no_window = false;
  on_idle({[&] {
             uint32_t model = model_db();
             bd_db_select(model);
             fic_ref f = fic_new(path("model.ZAV").c_str());
             EXPECT_EQ(modfile_write(&f, MODFILE_KIND_MODEL, modfile_appl_password_write, nullptr, nullptr), 1);
             fic_free(&f);
             command(1793);
           },
           [&] { command(REPO_CMD_OPEN); },
           type_file("model.ZAV"),
           [&] {
             no_window = repo_first_window() == 0;
             instances = bd_instance_list().size();
           },
           quit()});
  app_run();
  EXPECT_TRUE(no_window);
  EXPECT_EQ(instances, 1u) << "only the model is left";
  EXPECT_EQ(boxes_, (std::vector<std::string>{"This file does not belong to ZELMORANT-KOV"}));
}

// The close question of a modified repository, "Save \"Untitled\" before
// closing?": Cancel keeps the window (and New then makes nothing), No
// closes it unsaved, Yes saves it (the file asked) and closes.
TEST_F(RepoDocumentTest, CloseAsksToSaveAModifiedRepository) {
  struct row {
    const char *name;
    int16_t answer;
    int16_t via;  // the command that closes
    bool kept, saved;
  } rows[] = {
      {"cancel", 2, REPO_CMD_CLOSE, true, false},
      {"cancel_new", 2, REPO_CMD_NEW, true, false},
      {"no", 4, REPO_CMD_CLOSE, false, false},
      {"yes", 3, REPO_CMD_CLOSE, false, true},
  };
  struct result {
    bool kept = false, saved = false, same_window = false;
    std::vector<std::string> boxes;
  };
  std::vector<result> results(std::size(rows));
  std::vector<std::function<void()>> steps;
  for (size_t i = 0; i < std::size(rows); ++i) {
    const row &r = rows[i];
    steps.push_back([] { command(1793); });
    steps.push_back([this] {
      ASSERT_TRUE(doc());
      bd_db_select(d()->db);
      write_text(project_of(d()->db), "projet", "nom", "Changed");
      boxes_.clear();
    });
    steps.push_back([this, r] {
      answer_ = r.answer;
      window_command(r.via);
    });
    if (r.saved) steps.push_back(type_file(std::string(r.name) + "_repo"));
    steps.push_back([this, r, i, &results] {
      HWND w = repo_first_window();
      results[i].kept = w != 0;
      results[i].saved = fs::exists(path((std::string(r.name) + "_repo.KOV").c_str()));
      results[i].boxes = boxes_;
      answer_ = 4;
      if (w) {
        fm_message close = fm_make(FM_FERMER);
        fw_send(w, &close);
      }
      EXPECT_EQ(repo_first_window(), HWND(0)) << r.name;
    });
  }
  steps.push_back(quit());
  on_idle(steps);
  app_run();
  for (size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(results[i].kept, rows[i].kept) << rows[i].name;
    EXPECT_EQ(results[i].saved, rows[i].saved) << rows[i].name;
    EXPECT_EQ(results[i].boxes, (std::vector<std::string>{"Save \"Untitled\" before closing?"})) << rows[i].name;
  }
}

// An error raised by a command of the window is reported and the editor
// carries on: an allocation failing at each step of Save in turn shows the
// memory message, keeps the window and leaves the document modified and
// unwritten (no file, no scratch file), until the save goes through.
TEST_F(RepoDocumentTest, ASaveThatFailsIsReportedAndTheEditorGoesOn) {
  const std::string memory = list_text(9010, 1);
  int failures = 0;
  bool written = false;
  std::vector<std::string> wrong;
  on_idle({[&] { command(1793); },
           [&] { command(REPO_CMD_SAVE_AS); },
           type_file("swept"),
           [&] {
             ASSERT_TRUE(doc());
             for (uint32_t n = 1; n < 2000 && !written; ++n) {
               bd_db_select(d()->db);
               write_text(project_of(d()->db), "projet", "nom", ("Name " + std::to_string(n)).c_str());
               const std::string file_before = file_bytes(path("swept.KOV"));
               boxes_.clear();
               mm_stress_fail_alloc(n);
               window_command(REPO_CMD_SAVE);
               const bool failed = !boxes_.empty();
               mm_stress_fail_alloc(0);
               if (!repo_first_window()) {
                 wrong.push_back("the window went at " + std::to_string(n));
                 return;
               }
               if (!failed) {
                 written = repo_document_modified(doc()) == 0;
                 continue;
               }
               ++failures;
               if (boxes_ != std::vector<std::string>{memory}) wrong.push_back("box at " + std::to_string(n) + ": " + boxes_[0]);
               if (!repo_document_modified(doc())) wrong.push_back("unmodified after failure " + std::to_string(n));
               // A failure after the file took its new content leaves it whole.
               if (file_bytes(path("swept.KOV")) != file_before) {
                 const uint32_t current = bd_db_current();
                 fic_ref f = fic_new(path("swept.KOV").c_str());
                 const uint16_t kinds[] = {MODFILE_KIND_REPOSITORY, 0};
                 uint32_t read = modfile_read(&f, schema_current_handle(), kinds, MODFILE_NAME_KOV,
                                              modfile_appl_password_read, nullptr, nullptr);
                 fic_free(&f);
                 if (!read) wrong.push_back("file broken at " + std::to_string(n));
                 else bd_call_db_destroy(read);
                 bd_db_select(current);
               }
               for (const auto &e : fs::directory_iterator(dir_))
                 if (e.path().filename().string().rfind("SCRATCH", 0) == 0) wrong.push_back("scratch left at " + std::to_string(n));
             }
           },
           quit()});
  app_run();
  EXPECT_GT(failures, 0) << "some allocations of the save were made to fail";
  EXPECT_TRUE(written) << "the save went through once nothing failed";
  EXPECT_TRUE(wrong.empty()) << wrong.front();
}

// The save password: with "On the first save only" it is asked at the
// first save of each opening; without, at every save; a wrong one refuses
// the save.
TEST_F(RepoDocumentTest, TheSavePasswordIsAskedAsTheOptionSays) {
  struct row {
    const char *name;
    bool first_only;
    int prompts_after_two_saves;
  } rows[] = {{"first", true, 1}, {"every", false, 2}};
  std::vector<int> prompts(std::size(rows), -1);
  bool refused = false;
  std::vector<std::function<void()>> steps;
  for (size_t i = 0; i < std::size(rows); ++i) {
    const row r = rows[i];
    steps.push_back([] { command(1793); });
    steps.push_back([r] {
      ASSERT_TRUE(doc());
      bd_db_select(d()->db);
      bd_value p = project_of(d()->db);
      write(p, "projet", "mot_passe_maj", code_value("projet", "mot_passe_maj", "secret"));
      write(p, "projet", "mp_prem_sauve", r.first_only ? bd_std_values.bool_true : bd_std_values.bool_false);
      g_typed = "secret";
      command(REPO_CMD_SAVE);
    });
    steps.push_back(type_file(std::string(r.name) + "_pw"));
    steps.push_back([this, r, i, &prompts, &refused] {
      bd_db_select(d()->db);
      write_text(project_of(d()->db), "projet", "nom", "Again");
      g_prompts = 0;
      window_command(REPO_CMD_SAVE);
      window_command(REPO_CMD_SAVE);
      prompts[i] = g_prompts;
      if (!r.first_only) {
        g_typed = "wrong";
        write_text(project_of(d()->db), "projet", "nom", "Refused");
        window_command(REPO_CMD_SAVE);
        refused = repo_document_modified(doc()) == 1;
      }
      answer_ = 4;
      window_command(REPO_CMD_CLOSE);
    });
  }
  steps.push_back(quit());
  on_idle(steps);
  app_run();
  // The first save of each opening asked already; the counts are of the
  // two saves after it.
  EXPECT_EQ(prompts[0], 0) << "first save only: asked once per opening";
  EXPECT_EQ(prompts[1], 2) << "without the option: at every save";
  EXPECT_TRUE(refused) << "a wrong password keeps the document unsaved";
}

// A representation document shows the project and the represent of its
// diagram representation ("?" without one, the owner then empty), and
// follows their changes; its name for the update dialogs is "nom,
// version". A repository's is its file title.
TEST_F(RepoDocumentTest, TheRepresentationWindowShowsItsRepresentation) {
  std::vector<std::string> shown, emptied, renamed;
  std::string name, title, repo_name;
  on_idle({[&] {
             const uint32_t db = bd_call_db_create(schema_current_handle());
             bd_db_select(db);
             bd_tx_begin();
             bd_value project, represent, root;
             bd_call_ajouter(&project, rel("projet"));
             bd_call_ajouter(&represent, rel("represent"));
             bd_call_ajouter(&root, rel("repres_zelmor"));
             auto set = [](bd_value o, const char *r, const char *a, bd_value v) { bd_call_modifier(&o, att(r, a), &v); };
             auto txt = [](const char *r, const char *a, const char *t) { return bd_value_text(type_of(att(r, a)), t); };
             set(project, "projet", "nom", txt("projet", "nom", "Payroll"));
             set(represent, "represent", "nom", txt("represent", "nom", "Model_1"));
             set(represent, "represent", "version", txt("represent", "version", "1.0"));
             set(represent, "represent", "formalisme", txt("represent", "formalisme", "ZAV"));
             set(represent, "represent", "responsable", txt("represent", "responsable", "Ann"));
             set(represent, "represent", "le_projet", project);
             set(root, "repres_zelmor", "le_projet", project);
             set(root, "repres_zelmor", "le_represent", represent);
             bd_tx_end();
             bd_call_event(BD_HOOK_LOG_RESET);
             HWND w = repo_window_open(db, nullptr, 1, REPO_KIND_REPRESENTATION);
             ASSERT_NE(w, HWND(0));
             title = text_of(w);
             for (int16_t i = 1; i <= 5; ++i) shown.push_back(item(w, i));
             repo_document_name(name.assign(241, '\0').data(), db);
             name.resize(std::strlen(name.c_str()));
             pf_harness_save_png(w, png("repo_representation_window").c_str());
             bd_db_select(db);
             write_text(represent, "represent", "nom", "Model_2");
             renamed.push_back(item(w, 2));
             bd_tx_begin();
             bd_call_detruire(&root);
             bd_tx_end();
             for (int16_t i = 1; i <= 5; ++i) emptied.push_back(item(w, i));
             answer_ = 4;
             fm_message close = fm_make(FM_FERMER);
             fw_send(w, &close);
             command(1793);
           },
           [&] {
             ASSERT_TRUE(doc());
             char buf[241] = {};
             repo_document_name(buf, d()->db);
             repo_name = buf;
           },
           quit()});
  app_run();
  EXPECT_EQ(title, "Zelmorant Representation: Untitled");
  EXPECT_EQ(shown, (std::vector<std::string>{"Payroll", "Model_1", "1.0", "ZAV", "Ann"}));
  EXPECT_EQ(name, "Model_1, 1.0");
  EXPECT_EQ(renamed, (std::vector<std::string>{"Model_2"})) << "the window follows the represent";
  EXPECT_EQ(emptied, (std::vector<std::string>{"Payroll", "?", "?", "?", ""}));
  EXPECT_EQ(repo_name, "Untitled");
}

// The second window of a kind opens where the previous one was when it
// was closed.
TEST_F(RepoDocumentTest, TheNextWindowOpensWhereTheLastOneWasClosed) {
  RECT moved{}, reopened{};
  on_idle({[&] { command(1793); },
           [&] {
             HWND w = repo_first_window();
             ASSERT_NE(w, HWND(0));
             RECT r{};
             GetWindowRect(w, &r);
             MoveWindow(w, r.left + 37, r.top + 23, r.right - r.left + 40, r.bottom - r.top, TRUE);
             GetWindowRect(w, &moved);
             window_command(REPO_CMD_CLOSE);
             command(1793);
           },
           [&] {
             HWND w = repo_first_window();
             ASSERT_NE(w, HWND(0));
             GetWindowRect(w, &reopened);
           },
           quit()});
  app_run();
  EXPECT_NE(moved.right, 0);
  EXPECT_NEAR(reopened.left, moved.left, 1);
  EXPECT_NEAR(reopened.top, moved.top, 1);
  EXPECT_NEAR(reopened.right, moved.right, 1);
  EXPECT_NEAR(reopened.bottom, moved.bottom, 1);
}

// New Repository with no data base current: one empty project.
TEST_F(RepoDocumentTest, WithoutAModelTheRepositoryHasOneEmptyProject) {
  std::string organisation = "-";
  size_t projects = 0;
  on_idle({[&] {
             // The model goes, with what its project held.
             bd_db_select(model_db());
             write_text(project_of(model_db()), "projet", "organisation", "Acme");
             answer_ = 4;
             for (uint32_t db : std::vector<uint32_t>(bd_instance_list())) bd_call_db_destroy(db);
             bd_db_select(0);
             command(1793);
           },
           [&] {
             ASSERT_TRUE(doc());
             organisation = item(repo_first_window(), REPO_ITEM_ORGANISATION);
             bd_db_select(d()->db);
             mm_handle t = *bd_rel_occ_table(rel("projet"));
             projects = t ? size_t(tab_count(t)) : 0;
           },
           quit()});
  app_run();
  EXPECT_EQ(projects, 1u);
  EXPECT_EQ(organisation, "") << "nothing was copied";
}

// File > New while a repository is open: the new model's project is the
// repository's, whatever window is active.
TEST_F(RepoDocumentTest, FileNewTakesTheOpenRepositorysProject) {
  std::string name, key, repo_key;
  on_idle({[&] { command(1793); },
           [&] {
             ASSERT_TRUE(doc());
             bd_db_select(d()->db);
             write_text(project_of(d()->db), "projet", "nom", "Central");
             repo_key = key_of(project_of(d()->db), "projet");
             // The model's window active again, its data base current.
             for (int32_t i = 0; i < tab_count(fw_registry); ++i) {
               HWND w = 0;
               tab_read(fw_registry, i, &w, 1);
               int16_t kind = 0;
               if (fw_find_record(w) && fw_get_kind(w, &kind) == FW_KIND_DOCUMENT) {
                 fw_activate(0, w);
                 break;
               }
             }
             command(513);
           },
           [&] {
             ASSERT_EQ(bd_instance_list().size(), 3u);
             const uint32_t newest = bd_instance_list().back();
             bd_db_select(newest);
             bd_value p = project_of(newest);
             name = mod_read_text(&p, att("projet", "nom"));
             key = key_of(p, "projet");
           },
           quit()});
  app_run();
  EXPECT_EQ(name, "Central");
  EXPECT_EQ(key, repo_key);
}

// Short names: one letter A to Z, then AA to AZ, BA ...
TEST(RepoShortName, AdvancesThroughOneThenTwoLetters) {
  struct row {
    const char *from, *to;
  } rows[] = {{"A", "B"}, {"Y", "Z"}, {"Z", "AA"}, {"AA", "AB"}, {"AY", "AZ"}, {"AZ", "BA"}, {"BZ", "CA"}, {"YZ", "ZA"}};
  for (const row &r : rows) {
    char name[11] = {};
    std::strcpy(name, r.from);
    repo_short_name_next(name);
    EXPECT_STREQ(name, r.to) << r.from;
  }
}

// Update Repository from the repository window (OK on the model and the
// repository the update dialog proposes): the model's domain reaches
// the repository with its key, the report file asked is written, and the
// completion message is shown; the model is unchanged.
TEST_F(RepoDocumentTest, UpdateRepositoryCarriesTheModelsDictionaryIntoTheRepository) {
  std::string model_before, model_after, report, key_in_model, key_in_repository;
  size_t domains = 0;
  on_idle({[&] {
             uint32_t model = model_db();
             bd_db_select(model);
             bd_tx_begin();
             bd_value age;
             bd_call_ajouter(&age, rel("domaine"));
             bd_value name = bd_value_text(type_of(att("domaine", "nom")), "Age");
             bd_call_modifier(&age, att("domaine", "nom"), &name);
             bd_value project = project_of(model);
             bd_call_modifier(&age, att("domaine", "le_projet"), &project);
             bd_tx_end();
             key_in_model = key_of(age, "domaine");
             model_before = bd_snapshot(false);
             command(1793);
           },
           [&] {
             ASSERT_TRUE(doc());
             boxes_.clear();
             window_command(REPO_CMD_UPDATE_REPOSITORY);
           },
           press(REPO_DLG_UPDATE, 1),
           type_file("report.txt"),
           [&] {
             bd_db_select(d()->db);
             mm_handle table = *bd_rel_occ_table(rel("domaine"));
             for (int32_t i = 0, n = table ? tab_count(table) : 0; i < n; ++i) {
               mm_handle h = 0;
               tab_read(table, i, &h, 1);
               bd_value o = bd_value_occ(h);
               if (h && bd_occ_state(&o) == 1) {
                 ++domains;
                 key_in_repository = key_of(o, "domaine");
               }
             }
             bd_db_select(model_db());
             model_after = bd_snapshot(false);
             report = file_bytes(path("report.txt"));
           },
           quit()});
  app_run();
  EXPECT_EQ(domains, 1u);
  EXPECT_EQ(key_in_repository, key_in_model);
  EXPECT_EQ(model_after, model_before);
  EXPECT_EQ(report.substr(0, 25), "          Update Report\r\n");
  EXPECT_NE(report.find("     Domain:         (1 occurrence)\r\n\r\n          Age\r\n"), std::string::npos) << report;
  EXPECT_NE(std::find(boxes_.begin(), boxes_.end(), "Update completed. Please consult report file."), boxes_.end());
}

}  // namespace
}  // namespace app_test
