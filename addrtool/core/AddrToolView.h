// What the dialog core needs of a front end: the texts of the dialog's
// fields, the log pane, and the busy cursor. One implementation per toolkit.
// All texts are UTF-8.
#ifndef QM_ADDRTOOL_ADDRTOOLVIEW_H
#define QM_ADDRTOOL_ADDRTOOLVIEW_H

#include <string>

class AddrToolView {
  public:
    // The whole current text of the edit field controlId, whatever its length.
    virtual std::string FieldText(int controlId) const = 0;
    // Replaces the whole text of the edit field controlId.
    virtual void SetFieldText(int controlId, const std::string& text) = 0;
    // Makes log the whole text of the log pane, replacing whatever it showed
    // (text typed into it by hand included), and puts the caret at the end of
    // the text with nothing selected, scrolled into view.
    virtual void ShowLog(const std::string& log) = 0;
    // Shows the busy cursor from BeginWait until the matching EndWait: the
    // dialog takes no input while a library call waits for a device.
    virtual void BeginWait() = 0;
    virtual void EndWait() = 0;

  protected:
    ~AddrToolView() = default;
};

#endif
