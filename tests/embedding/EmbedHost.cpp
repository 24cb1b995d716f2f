// A host program that embeds the viewer as an in-place object: its own
// window, the viewer's main window re-parented into it through the document
// interface. Driven line by line on standard input:
//   embed FILE      re-parent the viewer, load FILE, show it filling the host
//   resize W H      resize the host and pass the new bounds on
//   close           close the object (the viewer leaves the host)
// Each command answers one line: "ok ..." or "error ...".
#include <QApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QSocketNotifier>
#include <QTextStream>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

namespace {

constexpr const char* kService = "org.verdanta.PaxidViewer";
constexpr const char* kPath = "/PaxidViewer";
constexpr const char* kDocument = "org.verdanta.PaxidViewer.Document";

void Answer(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// The reply's error, or "" when the call succeeded.
QString ErrorOf(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ErrorMessage ? reply.errorName() + ": " + reply.errorMessage() : QString();
}

class THost final : public QWidget {
public:
    THost() : FDocument(kService, kPath, kDocument, QDBusConnection::sessionBus()) {
        setWindowTitle("embed host");
        resize(640, 480);
    }

    void Run(const QString& line) {
        const QStringList words = line.split(' ', Qt::SkipEmptyParts);
        if (words.isEmpty()) {
            return;
        }
        if (words[0] == "embed" && words.size() == 2) {
            Call({{"SetHostWindow", {QVariant::fromValue<qulonglong>(winId())}},
                  {"LoadFile", {words[1]}},
                  {"DoVerb", {-1}},
                  {"SetObjectRects", {0, 0, width(), height()}}},
                 "embedded " + QString::number(winId()));
        } else if (words[0] == "resize" && words.size() == 3) {
            resize(words[1].toInt(), words[2].toInt());
            Call({{"SetObjectRects", {0, 0, words[1].toInt(), words[2].toInt()}}}, "resized");
        } else if (words[0] == "close") {
            Call({{"Close", {0U}}}, "closed");
        } else {
            Answer("error unknown command " + line);
        }
    }

private:
    struct TCall {
        const char* Member;
        QList<QVariant> Arguments;
    };

    void Call(const QList<TCall>& calls, const QString& done) {
        for (const TCall& call : calls) {
            const QString error = ErrorOf(FDocument.callWithArgumentList(QDBus::Block, call.Member, call.Arguments));
            if (!error.isEmpty()) {
                Answer(QString("error ") + call.Member + " " + error);
                return;
            }
        }
        Answer("ok " + done);
    }

    QDBusInterface FDocument;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    THost host;
    host.show();
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QTextStream lines(stdin);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        const QString line = lines.readLine();
        if (line.isNull()) {
            QApplication::quit();
            return;
        }
        host.Run(line);
    });
    Answer("ok ready " + QString::number(host.winId()));
    return QApplication::exec();
}
