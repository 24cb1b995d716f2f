#pragma once

#include <QWidget>

#include <string>

class QLabel;

namespace paxid {

// The frame for web, XML and office pages. Until a browser engine is
// embedded it names the document it would show. Main thread.
class TWebView : public QWidget {
    Q_OBJECT

public:
    explicit TWebView(QWidget* parent = nullptr);

    // Shows location (a local file or an address); empty empties the view.
    bool Navigate(const std::string& location);
    const std::string& Location() const { return FLocation; }

private:
    QLabel* FLabel = nullptr;
    std::string FLocation;
};

}  // namespace paxid
