// The supporting-object script of the installation, run against the target.
#include "app/model/tf_main.h"

namespace app {

// Runs only when the step is checked; the bar goes from 0 to 1 around the single script, and panel
// 2 shows the position.
void TfMain::CreateSupportingObjects() {
  if (!cbMigrateProgramSQLObjects.checked) return;
  WriteStepBanner("Supporting Objects", true);

  sb.visible = true;
  sb.panels[0].text = cbMigrateProgramSQLObjects.caption;
  sb.panels[1].visible = false;
  sb.panels[2].visible = true;
  sb.panels[4].visible = false;
  pb.min = 0;
  pb.max = 1;
  pb.position = 0;
  host_.ProcessMessages();

  msScript.SQL.LoadFromFile(ProgramFile().parent_path() / "MigrateSupportObjects.sql");
  // If loading or running the script throws, the Done mark stays unset.
  msScript.Execute();

  pb.position = 1;
  sb.panels[2].text = std::to_string(pb.position);
  host_.ProcessMessages();
  cbMigrateProgramSQLObjectsDone.checked = true;
  WriteStepBanner("Supporting Objects", false);
  sb.visible = false;
}

}  // namespace app
