#pragma once

#include <QWidget>

namespace paxid {

// The frame of the "OLE" sheet. It stands where a container for embedded
// office objects would be; no page is ever shown in it (office documents
// show in the web view), so it is only created, closed and freed. Main thread.
class TOLEView : public QWidget {
    Q_OBJECT

public:
    explicit TOLEView(QWidget* parent = nullptr);

    // Closes the document of the container: it never holds one.
    void CloseOLE();
    bool HasDocument() const { return false; }
};

}  // namespace paxid
