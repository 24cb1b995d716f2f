/*
 * Provides Qt message boxes and the paging timer. ShowMessage forwards to the Shown hook when it
 * is set, or else runs a modal QMessageBox; TQtTimer wraps a heap QTimer whose timeout calls
 * OnTick when it is set.
 */
#include "app/pQtServices.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

namespace paxid {

void TQtMessages::ShowMessage(const std::string& caption, const std::string& text, TMessageIcon icon) {
    if (Shown) {
        Shown(caption, text, icon);
        return;
    }
    const QMessageBox::Icon boxIcon = icon == TMessageIcon::Error     ? QMessageBox::Critical
                                      : icon == TMessageIcon::Warning ? QMessageBox::Warning
                                                                      : QMessageBox::Information;
    // exec blocks until the user dismisses the box; a null Owner leaves the box without a parent.
    QMessageBox box(boxIcon, QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::Ok, Owner);
    box.exec();
}

// The frequency and duration are ignored; only the system beep sounds.
void TQtMessages::Beep(int, int) { QApplication::beep(); }

TQtTimer::TQtTimer() : FTimer(new QTimer) {
    // The interval stays at 250 ms until SetInterval changes it.
    FTimer->setInterval(250);
    QObject::connect(FTimer, &QTimer::timeout, [this] {
        if (OnTick) {
            OnTick();
        }
    });
}

TQtTimer::~TQtTimer() { delete FTimer; }
void TQtTimer::Start() { FTimer->start(); }
void TQtTimer::Stop() { FTimer->stop(); }
bool TQtTimer::Running() const { return FTimer->isActive(); }
void TQtTimer::SetInterval(int milliseconds) { FTimer->setInterval(milliseconds); }
int TQtTimer::Interval() const { return FTimer->interval(); }

}  // namespace paxid
