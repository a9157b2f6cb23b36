#include "DialogBuilder.h"

#include "DialogUnits.h"

#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QStyle>
#include <QStyleFactory>

#include <vector>

namespace {

bool Has(const ControlTemplate& control, ControlStyle style) {
    return (control.style & style) != 0;
}

QWidget* CreateGroupBox(const ControlTemplate& control, QDialog& dialog) {
    auto* groupBox = new QGroupBox(QString::fromUtf8(control.text), &dialog);
    if (Has(control, STYLE_CENTRED_CAPTION)) groupBox->setAlignment(Qt::AlignHCenter);
    groupBox->setFocusPolicy(Qt::NoFocus);
    return groupBox;
}

QWidget* CreatePushButton(const ControlTemplate& control, QDialog& dialog) {
    auto* button = new QPushButton(QString::fromUtf8(control.text), &dialog);
    // Inside a dialog every push button would otherwise take Return for
    // itself or become the default button.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

QWidget* CreateEdit(const ControlTemplate& control, QDialog& dialog) {
    auto* edit = new QLineEdit(QString::fromUtf8(control.text), &dialog);
    edit->setFrame(Has(control, STYLE_BORDER));
    return edit;
}

QWidget* CreateMultiLineEdit(const ControlTemplate& control, QDialog& dialog) {
    auto* edit = new QPlainTextEdit(QString::fromUtf8(control.text), &dialog);
    if (!Has(control, STYLE_BORDER)) edit->setFrameShape(QFrame::NoFrame);
    edit->setVerticalScrollBarPolicy(Has(control, STYLE_VSCROLL) ? Qt::ScrollBarAlwaysOn
                                                                 : Qt::ScrollBarAlwaysOff);
    // Without a horizontal scroll bar the view still follows the caret
    // sideways; long lines are never wrapped.
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (Has(control, STYLE_AUTO_HSCROLL)) edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Tab moves on to the next control, as in every other field.
    edit->setTabChangesFocus(true);
    return edit;
}

QWidget* CreateStaticText(const ControlTemplate& control, QDialog& dialog) {
    auto* label = new QLabel(QString::fromUtf8(control.text), &dialog);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
    return label;
}

QWidget* CreateControl(const ControlTemplate& control, QDialog& dialog) {
    switch (control.kind) {
        case ControlKind::GroupBox: return CreateGroupBox(control, dialog);
        case ControlKind::PushButton: return CreatePushButton(control, dialog);
        case ControlKind::Edit: return CreateEdit(control, dialog);
        case ControlKind::MultiLineEdit: return CreateMultiLineEdit(control, dialog);
        case ControlKind::StaticText: return CreateStaticText(control, dialog);
    }
    return nullptr;
}

// Dialog-unit layouts assume classic controls: a group box's frame runs
// through the middle of its caption, so controls placed just below the
// caption sit inside the frame. The classic style draws them so; without it
// the dialog keeps the application's style.
void UseClassicStyle(QDialog& dialog) {
    QStyle* classic = QStyleFactory::create(QStringLiteral("Windows"));
    if (!classic) return;
    classic->setParent(&dialog);
    dialog.setStyle(classic);
    // A widget's style does not pass to its children, scroll bars included.
    for (QWidget* widget : dialog.findChildren<QWidget*>()) widget->setStyle(classic);
}

}  // namespace

QFont DialogFontOf(const DialogTemplate& dialogTemplate) {
    QFont font;
    QStringList faces;
    for (const char* face : dialogTemplate.fontFaces) faces << QString::fromUtf8(face);
    // Faces are tried in order; the first one installed is used.
    font.setFamilies(faces);
    font.setPointSize(dialogTemplate.fontPointSize);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    return font;
}

void BuildDialogFromTemplate(QDialog& dialog, const DialogTemplate& dialogTemplate) {
    dialog.setWindowTitle(QString::fromUtf8(dialogTemplate.caption));
    dialog.setFont(DialogFontOf(dialogTemplate));
    const DialogBaseUnits units = BaseUnitsOf(dialog.font());
    dialog.setFixedSize(MapDialogSize(dialogTemplate.rect, units));

    std::vector<QWidget*> tabStops;
    for (std::size_t i = 0; i < dialogTemplate.controlCount; ++i) {
        const ControlTemplate& control = dialogTemplate.controls[i];
        QWidget* widget = CreateControl(control, dialog);
        widget->setObjectName(QString::fromLatin1(control.name));
        widget->setGeometry(MapDialogRect(control.rect, units));
        if (Has(control, STYLE_TABSTOP)) {
            widget->setFocusPolicy(Qt::StrongFocus);
            tabStops.push_back(widget);
        } else if (control.kind != ControlKind::GroupBox &&
                   control.kind != ControlKind::StaticText) {
            widget->setFocusPolicy(Qt::ClickFocus);
        }
    }
    for (std::size_t i = 1; i < tabStops.size(); ++i)
        QWidget::setTabOrder(tabStops[i - 1], tabStops[i]);
    UseClassicStyle(dialog);
}
