#pragma once

#include <QApplication>
#include <QCursor>

// A busy cursor for the length of a scope: long operations on the GUI thread
// (a large open, combine, CSV export) show that the program is at work.
class TBusyCursor
{
public:
    TBusyCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
    TBusyCursor(const TBusyCursor &) = delete;
    TBusyCursor &operator=(const TBusyCursor &) = delete;
};
