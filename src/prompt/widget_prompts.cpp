/*
 * Shows each prompt as a modal Qt dialog and turns the way it was closed into the answer the
 * interface promises. Message boxes are built by splitting the type number into buttons, icon and
 * default button, and the clicked button is mapped back to an id through one table. Password and
 * text prompts share one dialog, the two file prompts another. Each dialog lives on the stack and
 * its call blocks in exec, while events are still handled, until the user answers.
 */
#include "widget_prompts.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "file_filter.h"
#include "trace.h"

namespace prompt {
namespace {

// Null when no window of the program is active; the dialog then opens without a parent.
QWidget* Owner() {
    return QApplication::activeWindow();
}

// Message boxes usually arrive with the application title already filled in, but text and password
// requests do not, so for them an empty title is settled here.
QString CaptionOr(const QString& caption) {
    if (!caption.isEmpty()) return caption;
    const QString name = QGuiApplication::applicationDisplayName();
    return name.isEmpty() ? QStringLiteral("PC-Vestra") : name;
}

// The order within each list matters: the default-button number in the type counts along it.
// Button values without a case get a lone OK.
QList<QMessageBox::StandardButton> ButtonsOf(unsigned type) {
    switch (type & 0xF) {
        case kMbOkCancel:
            return {QMessageBox::Ok, QMessageBox::Cancel};
        case kMbAbortRetryIgnore:
            return {QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore};
        case kMbYesNoCancel:
            return {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel};
        case kMbYesNo:
            return {QMessageBox::Yes, QMessageBox::No};
        case kMbRetryCancel:
            return {QMessageBox::Retry, QMessageBox::Cancel};
        default:
            return {QMessageBox::Ok};
    }
}

QMessageBox::Icon IconOf(unsigned type) {
    // The icon is a number in its own four bits, not a set of flags: 0x30 holds the bits of both
    // 0x10 and 0x20, so the whole field must be compared. A type of 0x34 gives 0x30 here, the
    // warning icon, and 4 in ButtonsOf, Yes and No.
    switch (type & 0xF0) {
        case kMbIconStop:
            return QMessageBox::Critical;
        case kMbIconQuestion:
            return QMessageBox::Question;
        case kMbIconExclamation:
            return QMessageBox::Warning;
        case kMbIconInformation:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

// A standard button: the answer it gives and its object name (for tests that drive it).
struct ButtonAnswer {
    QMessageBox::StandardButton button;
    int id;
    const char* name;
};
constexpr ButtonAnswer kButtonAnswers[] = {
    {QMessageBox::Ok, kIdOk, "ok"},          {QMessageBox::Abort, kIdAbort, "abort"},
    {QMessageBox::Retry, kIdRetry, "retry"}, {QMessageBox::Ignore, kIdIgnore, "ignore"},
    {QMessageBox::Yes, kIdYes, "yes"},       {QMessageBox::No, kIdNo, "no"},
};
// Any other button answers as Cancel.
constexpr ButtonAnswer kCancelAnswer{QMessageBox::Cancel, kIdCancel, "cancel"};

// Used in both directions, to name a button when the box is built and to find the id after the
// click. A value outside the table, NoButton included, gives the Cancel entry.
const ButtonAnswer& AnswerOf(QMessageBox::StandardButton b) {
    for (const ButtonAnswer& a : kButtonAnswers) {
        if (a.button == b) return a;
    }
    return kCancelAnswer;
}

std::optional<QString> RunFileDialog(const FileRequest& r, bool save) {
    QFileDialog dialog(Owner(), r.title);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // A file to open must exist, while a name to save under may be new. Both modes select a single
    // file, which is why the first entry of the selection is the whole answer.
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    const QStringList filters = QtNameFilters(r.filter);
    // Without a usable filter the dialog keeps Qt's own setting, which shows all files.
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    if (!r.defaultExtension.isEmpty()) dialog.setDefaultSuffix(r.defaultExtension);
    if (!r.initialName.isEmpty()) dialog.selectFile(r.initialName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().front();
}

// A label over one field, with OK and Cancel; a password field hides what is typed and starts
// empty.
std::optional<QString> RunTextDialog(const TextRequest& r, bool password) {
    // The widgets below are children of this stack object and go when it does, so the text has to
    // be read before the function returns.
    QDialog dialog(Owner());
    dialog.setWindowTitle(CaptionOr(r.title));
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(r.label, &dialog);
    auto* field = new QLineEdit(&dialog);
    if (password) {
        field->setObjectName(QStringLiteral("password"));
        field->setEchoMode(QLineEdit::Password);
    } else {
        field->setObjectName(QStringLiteral("text"));
        field->setText(r.initial);
    }
    // Zero means no limit in the request, but passed to Qt it would let nothing be typed, so it is
    // skipped. Because the initial text is already in the field, the limit also cuts that: with 3,
    // "abcdef" becomes "abc".
    if (r.maxLength > 0) field->setMaxLength(r.maxLength);
    label->setBuddy(field);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("ok"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancel"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(label);
    layout->addWidget(field);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    // OK on an empty field returns an empty string, which callers can tell from nullopt for a
    // cancelled dialog.
    return field->text();
}

}  // namespace

int WidgetPrompts::Message(const MessageRequest& r) {
    // Created with no buttons, so that the box holds just those that ButtonsOf lists.
    QMessageBox box(IconOf(r.type), CaptionOr(r.caption), r.text, QMessageBox::NoButton, Owner());
    const QList<QMessageBox::StandardButton> buttons = ButtonsOf(r.type);
    for (QMessageBox::StandardButton b : buttons)
        box.addButton(b)->setObjectName(QString::fromLatin1(AnswerOf(b).name));
    // Counts from zero: type 0x104 has the buttons Yes and No and the number 1, so No is the
    // default. With 0x204 the number 2 lies past the end of the list, and the choice is left to
    // Qt.
    const qsizetype def = qsizetype((r.type >> 8) & 0xF);
    if (def < buttons.size()) box.setDefaultButton(buttons[def]);
    // Closing the box counts as its Cancel, or as its only button when it has no Cancel.
    if (buttons.contains(QMessageBox::Cancel)) {
        box.setEscapeButton(QMessageBox::Cancel);
    } else if (buttons.size() == 1) {
        box.setEscapeButton(buttons.front());
    }
    // Seen in a run's traces: the box is up and waits for its answer.
    platform::Trace(QStringLiteral("prompt shown: message ") + KeyOf(r));
    box.exec();
    // The answer is taken from the clicked button rather than from the result of exec. If no
    // button is recorded, standardButton gives NoButton and the answer is kIdCancel.
    return AnswerOf(box.standardButton(box.clickedButton())).id;
}

std::optional<QString> WidgetPrompts::Password(const TextRequest& r) {
    return RunTextDialog(r, true);
}

std::optional<QString> WidgetPrompts::Text(const TextRequest& r) {
    return RunTextDialog(r, false);
}

std::optional<QString> WidgetPrompts::OpenFile(const FileRequest& r) {
    return RunFileDialog(r, false);
}

std::optional<QString> WidgetPrompts::SaveFile(const FileRequest& r) {
    return RunFileDialog(r, true);
}

// The object is static because SetProgramPrompts keeps only its address, which must stay valid
// after this call. A scope or an answer file still comes before these windows.
void InstallWidgetPrompts() {
    static WidgetPrompts prompts;
    SetProgramPrompts(&prompts);
}

}  // namespace prompt
