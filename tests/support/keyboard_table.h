#pragma once
// For the window tests: a dialog's keyboard, checked from one row of a table as any desktop has
// it. Tab and shift+Tab go through the row's controls in its order and come round again; a
// focused push button looks unlike the same button without the focus (its focus mark); Enter
// (and the keypad's Enter) presses the focused push button, and from a control that is no push
// button the row's default button, or nothing; Escape rejects the dialog, unless the row says
// what it does instead.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct KeyboardRow {
    QString dialog;  // names the row in failures
    // Makes a new dialog, shows it and runs check on it while it is up; ends it afterwards when
    // check left it open.
    std::function<void(const std::function<void(QDialog&)>& check)> show;
    // The object names of the controls that Tab reaches, in their order.
    QStringList tabOrder;
    // Controls that are no push button, each with the object name of the button that Enter
    // there presses (empty: none).
    std::vector<std::pair<QString, QString>> enterFrom{};
    // What Escape does where it does not simply reject the dialog.
    std::function<void(QDialog&)> afterEscape{};
};

// show for a dialog that make() returns, shown without a modal loop.
template <class Make>
auto ShownDialog(Make make) {
    return [make](const std::function<void(QDialog&)>& check) {
        std::unique_ptr<QDialog> dialog = make();
        dialog->show();
        check(*dialog);
    };
}

// show for a dialog run modally, as its program runs it: check runs once it is up.
inline void RunModal(QDialog& dialog, const std::function<void(QDialog&)>& check) {
    QTimer::singleShot(0, &dialog, [&dialog, &check] {
        check(dialog);
        if (dialog.isVisible()) dialog.reject();
    });
    dialog.exec();
}

namespace keyboard_table {

// A list as failures print it.
inline std::string Listed(const QStringList& names) {
    return names.join(QStringLiteral(", ")).toStdString();
}

inline QString FocusName() {
    const QWidget* w = QApplication::focusWidget();
    return w ? w->objectName() : QStringLiteral("<nothing>");
}

inline void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, key, modifiers);
}

inline QWidget* Named(QDialog& dialog, const QString& name) {
    QWidget* w = dialog.findChild<QWidget*>(name);
    EXPECT_NE(w, nullptr) << name.toStdString();
    return w;
}

inline bool Activate(QDialog& dialog) {
    dialog.activateWindow();
    // A minute bounds a failure on a busy machine; the activation itself takes a few events.
    return QTest::qWaitFor([&dialog] { return QApplication::activeWindow() == &dialog; }, 60000);
}

inline void CheckTabEnterAndFocus(const KeyboardRow& row, QDialog& dialog) {
    ASSERT_TRUE(Activate(dialog));
    const QStringList& order = row.tabOrder;
    ASSERT_FALSE(order.isEmpty());
    QWidget* first = Named(dialog, order.front());
    ASSERT_NE(first, nullptr);
    first->setFocus(Qt::TabFocusReason);
    QStringList forward{FocusName()}, backward{FocusName()};
    for (qsizetype i = 0; i < order.size(); ++i) {
        Press(Qt::Key_Tab);
        forward << FocusName();
    }
    // Going round once more, each push button is pictured while it has the focus and again
    // once Tab has taken the focus on (a button alone in the dialog: once it is cleared).
    std::vector<QPushButton*> buttons;
    std::map<QPushButton*, QImage> focused, unfocused;
    for (qsizetype i = 0; i < order.size(); ++i) {
        auto* button = qobject_cast<QPushButton*>(QApplication::focusWidget());
        if (button) focused[button] = button->grab().toImage();
        Press(Qt::Key_Tab);
        if (button && !button->hasFocus()) unfocused[button] = button->grab().toImage();
    }
    if (order.size() == 1) {
        if (auto* button = qobject_cast<QPushButton*>(QApplication::focusWidget())) {
            // As when Tab has moved the focus to another button: the style shows a standard
            // button's focus as it shows the default button.
            const bool wasDefault = button->isDefault();
            button->clearFocus();
            button->setDefault(false);
            unfocused[button] = button->grab().toImage();
            button->setDefault(wasDefault);
            button->setFocus(Qt::TabFocusReason);
        }
    }
    for (qsizetype i = 0; i < order.size(); ++i) {
        Press(Qt::Key_Backtab, Qt::ShiftModifier);
        backward << FocusName();
    }
    EXPECT_EQ(Listed(forward), Listed(order + QStringList{order.front()})) << "Tab";
    QStringList reversed{order.front()};
    for (qsizetype i = order.size() - 1; i >= 0; --i) reversed << order[i];
    EXPECT_EQ(Listed(backward), Listed(reversed)) << "shift+Tab";

    // The focus shows on every push button.
    for (const QString& name : order) {
        auto* b = qobject_cast<QPushButton*>(Named(dialog, name));
        if (!b) continue;
        buttons.push_back(b);
        EXPECT_TRUE(focused.count(b) && unfocused.count(b)) << name.toStdString();
        EXPECT_TRUE(focused[b] != unfocused[b]) << "no focus mark on " << name.toStdString();
    }

    // Enter: every click counted, none handled, so that the dialog stays as it is.
    auto clicks = std::make_shared<std::map<QString, int>>();
    for (QPushButton* b : dialog.findChildren<QPushButton*>()) {
        QObject::disconnect(b, &QAbstractButton::clicked, nullptr, nullptr);
        QObject::connect(b, &QAbstractButton::clicked, b,
                         [clicks, b] { ++(*clicks)[b->objectName()]; });
    }
    const auto pressed = [clicks] {
        QStringList names;
        for (const auto& [name, n] : *clicks) {
            for (int i = 0; i < n; ++i) names << name;
        }
        clicks->clear();
        return names;
    };
    for (QPushButton* b : buttons) {
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            b->setFocus(Qt::TabFocusReason);
            Press(key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
            EXPECT_EQ(Listed(pressed()), b->objectName().toStdString())
                << "Enter on it, keypad " << (key == Qt::Key_Enter);
        }
    }
    for (const auto& [control, presses] : row.enterFrom) {
        QWidget* w = Named(dialog, control);
        ASSERT_NE(w, nullptr);
        w->setFocus(Qt::TabFocusReason);
        Press(Qt::Key_Return);
        EXPECT_EQ(Listed(pressed()), presses.toStdString()) << "Enter in " << control.toStdString();
        EXPECT_TRUE(dialog.isVisible()) << "Enter in " << control.toStdString();
    }
}

inline void CheckEscape(const KeyboardRow& row, QDialog& dialog) {
    ASSERT_TRUE(Activate(dialog));
    QWidget* first = Named(dialog, row.tabOrder.front());
    ASSERT_NE(first, nullptr);
    first->setFocus(Qt::TabFocusReason);
    Press(Qt::Key_Escape);
    if (row.afterEscape) {
        row.afterEscape(dialog);
        return;
    }
    EXPECT_FALSE(dialog.isVisible()) << "Escape";
    EXPECT_EQ(dialog.result(), QDialog::Rejected) << "Escape";
}

}  // namespace keyboard_table

// Every check of the row, each on a dialog of its own.
inline void CheckKeyboard(const KeyboardRow& row) {
    SCOPED_TRACE(row.dialog.toStdString());
    row.show([&row](QDialog& d) { keyboard_table::CheckTabEnterAndFocus(row, d); });
    row.show([&row](QDialog& d) { keyboard_table::CheckEscape(row, d); });
}
