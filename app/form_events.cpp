// TfMain's life: its controls with their design values, and the window
// events that load the settings, start an automatic run and save the settings.
// They live above the steps: creating a TfMain sets up its data-access objects
// (connections/), and its virtual table, emitted with the destructor here,
// names every step.
#include <utility>

#include "app/command_line.h"
#include "app/model/tf_main.h"
#include "app/settings.h"
#include "dac/password_literals.h"
#include "platform/error_display.h"
#include "platform/ini_file.h"

namespace app {
namespace {

constexpr const char* kDesignCaption = "VORANTEX™5.5 ORACLE to MSSQL migrator - Nortiva";

TextEdit Edit(const char* name, const char* label, const char* text, bool masked = false) {
  return TextEdit{.name = name, .label = label, .text = text, .masked = masked};
}

CheckBox Check(const char* name, const char* caption, bool checked) {
  return CheckBox{.name = name, .caption = caption, .checked = checked};
}

CheckBox Mark(const char* name, const char* caption) {
  return CheckBox{.name = name, .caption = caption, .checked = false, .read_only = true};
}

}  // namespace

TfMain::TfMain(UiHost& host, ProgramStart start)
    : Caption(kDesignCaption),
      gbORA{"gbORA", "ORA"},
      gbSQL{"gbSQL", "SQL"},
      gbSQLDatabase{"gbSQLDatabase", "SQL Database"},
      gbSQLUsers{"gbSQLUsers", "SQL Users"},
      gbTables{"gbTables", "Tables"},
      gbNavigation{"gbNavigation", "Navigation"},
      eSQLServer(Edit("eSQLServer", "Server", "Localhost")),
      eSQLDatabase(Edit("eSQLDatabase", "Database", "Nortiva55")),
      eSQLUsername(Edit("eSQLUsername", "Username", "AD")),
      eSQLPassword(Edit("eSQLPassword", "Password", "", true)),
      eORAHost(Edit("eORAHost", "Host", "Localhost")),
      eORAPort(Edit("eORAPort", "Port", "1521")),
      eORASID(Edit("eORASID", "SID", "ORCL")),
      rgORAConnectionType{.name = "rgORAConnectionType",
                          .caption = "Connection Type",
                          .items = {"Oracle Direct", "Oracle Client"},
                          .item_index = 0},
      eORAUsername(Edit("eORAUsername", "Username", "sys")),
      eORAPassword(Edit("eORAPassword", "Password", "Fenwirk", true)),
      eORADatabaseName(Edit("eORADatabaseName", "Schema", "Nortiva55")),
      cbCreateSQLUser(Check("cbCreateSQLUser", "", true)),
      cbCreateSQLUserAll(Check("cbCreateSQLUserAll", "Create all users from database", true)),
      cbCreateSQLDatabase(Check("cbCreateSQLDatabase", "", true)),
      eSQLUserUsername(Edit("eSQLUserUsername", "Username", "AD")),
      eSQLUserPassword(Edit("eSQLUserPassword", "Password", "", true)),
      cbMigrateTablesCreateTables(Check("cbMigrateTablesCreateTables", "Create Tables", true)),
      cbMigrateTablesCopyRows(Check("cbMigrateTablesCopyRows", "Copy Rows", true)),
      cbMultiThread(Check("cbMultiThread", "Multithreading", true)),
      cbMigrateTablesVerify(Check("cbMigrateTablesVerify", "Verify", true)),
      cbMigrateProgramSQLObjects(Check("cbMigrateProgramSQLObjects", "Supporting Objects", true)),
      cbORAOpen(Mark("cbORAOpen", "Open")),
      cbSQLOpen(Mark("cbSQLOpen", "Open")),
      cbSQLDatabase(Mark("cbSQLDatabase", "Done")),
      cbSQLUser(Mark("cbSQLUser", "Done")),
      cbSQLUserAll(Mark("cbSQLUserAll", "Done")),
      cbMigrateTablesCreateTablesDone(Mark("cbMigrateTablesCreateTablesDone", "Done")),
      cbMigrateTablesCopyRowsDone(Mark("cbMigrateTablesCopyRowsDone", "Done")),
      cbMigrateTablesVerifyDone(Mark("cbMigrateTablesVerifyDone", "Done")),
      cbMigrateProgramSQLObjectsDone(Mark("cbMigrateProgramSQLObjectsDone", "Done")),
      sb{.name = "sb",
         .panels = {StatusPanel{PanelKind::kText, 80, "", true}, StatusPanel{PanelKind::kText, 100, "", true},
                    StatusPanel{PanelKind::kText, 80, "", true}, StatusPanel{PanelKind::kContainer, 160, "", true},
                    StatusPanel{PanelKind::kContainer, 0, "", true}},
         .visible = true},
      pb{.name = "pb"},
      pbDet{.name = "pbDet"},
      bProcess{"bProcess", "&Process"},
      bExit{"bExit", "&Exit"},
      bCheck{"bCheck", "&Check source"},
      lNortiva{"lNortiva", "Nortiva"},
      lReport{"lReport", ""},
      host_(host),
      start_(std::move(start)) {
  platform::SetErrorDisplay(
      [this](const std::string& message) { host_.ShowError(dac::MaskPasswordLiterals(message)); });
  SetUpDataAccessObjects();
}

TfMain::~TfMain() { platform::SetErrorDisplay(nullptr); }

void TfMain::FormCreate() {
  Caption = Caption + ", " + BuildText();
  FirstPaint = true;
  AutoRun = false;
  // The program file has no extension here: the settings file is its name with ".ini".
  IniFileName = start_.program_file.string() + ".ini";

  const CommandLine cl = ParseCommandLine(start_.params);
  AutoRun = cl.auto_run;
  CheckOnly = cl.check;
  if (cl.ini_file_name) IniFileName = *cl.ini_file_name;

  settings_ = std::make_unique<platform::IniFile>(IniFileName);
  try {
    LoadSettings(*this, *settings_);
  } catch (const std::runtime_error& e) {
    // A file that exists but cannot be used is not a missing one: an unattended
    // run must not go on with settings nobody chose, so the run refuses to
    // start (RunSteps). A person sees the message and the window's values.
    settings_error_ = e.what();
    if (!AutoRun) host_.ShowError(settings_error_);
  }
  // Show "Multithreading" disabled when the loaded settings leave "Copy Rows" clear.
  cbMigrateTablesCopyRowsClick();
}

void TfMain::FormPaint() {
  if (!FirstPaint) return;
  FirstPaint = false;
  if (AutoRun) {
    if (CheckOnly) {
      bCheckClick();
    } else {
      bProcessClick();
    }
    bExitClick();
  }
}

void TfMain::FormClose() {
  CloseMainConnections();
  // A file that could not be read is left as it is, not overwritten; an
  // unattended check writes nothing but its report.
  if (settings_ && settings_error_.empty() && !(AutoRun && CheckOnly)) SaveSettings(*this, *settings_);
}

}  // namespace app
