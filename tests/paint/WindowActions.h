#pragma once

#include <QAction>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

namespace mailsheet::test {

// The action of a window by its text, as its tool bar shows it.
inline QAction* action(const QWidget& window, const QString& text)
{
    for (QAction* a : window.findChildren<QAction*>())
        if (a->text() == text)
            return a;
    ADD_FAILURE() << "no action " << text.toStdString();
    return nullptr;
}

} // namespace mailsheet::test
