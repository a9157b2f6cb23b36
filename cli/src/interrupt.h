// Ctrl-C while a progress line is on the terminal: clear the line, then end
// the way an interrupted program ends (status 130 in the shell).
#pragma once

namespace qmnio {

void installInterruptHandler();

// The progress indicator says whether its line is currently drawn on stderr.
void setProgressLineShown(bool shown);

}  // namespace qmnio
