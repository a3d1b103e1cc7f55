#pragma once

// The application's GUI logs of earlier runs, removed once a diagnostics
// bundle has taken them: the stamped and numbered files of the GUI log folder
// and the old single log beside the others. Runs on the device library's
// thread: nothing here throws, failures are logged.
void pruneOldGuiLogs();
