/*
 * Adapts Qt objects to the translator's component interface so a TLang can set captions and hints
 * on a window or frame and on everything beneath it. TranslateWidget wraps the given widget as a
 * root component and hands it to TLang::TranslateComponent, which works through the component's
 * virtual methods. OwnedComponents walks the Qt object tree depth first and wraps each named
 * descendant as a non-root component. The walk stops at nested frames, which are translated
 * separately. The wrappers live in the root's FOwned vector, so the returned pointers are valid
 * only until the next OwnedComponents call or until the root is destroyed.
 */
#include "app/pQtLang.h"

#include "app/pLang.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVariant>
#include <QWidget>

#include <memory>
#include <vector>

namespace paxid {

namespace {

// Passes the explicit byte count, so the whole std::string is read as UTF-8, including any
// embedded null bytes.
QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A frame is marked by the dynamic property paxidFrame set to true; an object without the property
// reads as false.
bool IsFrame(const QObject* object) { return object->property("paxidFrame").toBool(); }

// One Qt object as the translator sees it.
class TQtComponent final : public TLangComponent {
public:
    TQtComponent(QObject* object, bool root) : FObject(object), FRoot(root) {}

    std::string ComponentName() const override { return FObject->objectName().toStdString(); }

    // A root takes a caption unless it is a frame: a window root returns true and a frame root
    // returns false. Owned components qualify only by their type or by the paxidSheet property.
    bool HasCaption() const override {
        if (FRoot) {
            return !IsFrame(FObject);
        }
        return qobject_cast<QAction*>(FObject) != nullptr || qobject_cast<QMenu*>(FObject) != nullptr ||
               qobject_cast<QAbstractButton*>(FObject) != nullptr || qobject_cast<QLabel*>(FObject) != nullptr ||
               qobject_cast<QGroupBox*>(FObject) != nullptr || FObject->property("paxidSheet").toBool();
    }

    // Order matters: QMenu, QAbstractButton, QLabel and QGroupBox are all QWidgets, so the
    // specific casts must come before the generic QWidget case, which falls back to the window
    // title.
    void SetCaption(const std::string& caption) override {
        const QString text = FromUtf8(caption);
        if (auto* action = qobject_cast<QAction*>(FObject)) {
            action->setText(text);
        } else if (auto* menu = qobject_cast<QMenu*>(FObject)) {
            menu->setTitle(text);
        } else if (auto* button = qobject_cast<QAbstractButton*>(FObject)) {
            button->setText(text);
        } else if (auto* label = qobject_cast<QLabel*>(FObject)) {
            label->setText(text);
        } else if (auto* group = qobject_cast<QGroupBox*>(FObject)) {
            group->setTitle(text);
        } else if (auto* widget = qobject_cast<QWidget*>(FObject)) {
            widget->setWindowTitle(text);
        }
    }

    // Roots never take a hint; only owned components do.
    bool HasHint() const override { return !FRoot; }

    // An action gets the hint as both its tooltip and its status-bar tip; a menu's hint goes on
    // the action that stands for the menu in its parent.
    void SetHint(const std::string& hint) override {
        const QString text = FromUtf8(hint);
        if (auto* action = qobject_cast<QAction*>(FObject)) {
            action->setToolTip(text);
            action->setStatusTip(text);
        } else if (auto* menu = qobject_cast<QMenu*>(FObject)) {
            menu->menuAction()->setToolTip(text);
        } else if (auto* widget = qobject_cast<QWidget*>(FObject)) {
            widget->setToolTip(text);
        }
    }

    bool IsToolButton() const override { return qobject_cast<QToolButton*>(FObject) != nullptr; }

    bool IsForm() const override {
        auto* widget = qobject_cast<QWidget*>(FObject);
        return FRoot && widget != nullptr && widget->isWindow();
    }

    std::vector<TLangComponent*> OwnedComponents() override {
        // Clearing first destroys the wrappers from any earlier call, so pointers handed out by
        // that call stop being valid.
        FOwned.clear();
        CollectOwned(FObject);
        std::vector<TLangComponent*> result;
        result.reserve(FOwned.size());
        for (const auto& owned : FOwned) {
            result.push_back(owned.get());
        }
        return result;
    }

private:
    // Recurses through unnamed objects as well, so a named widget inside an unnamed container is
    // still found; only frames cut off the descent.
    void CollectOwned(QObject* parent) {
        for (QObject* child : parent->children()) {
            if (IsFrame(child)) {
                continue;  // a frame translates its own components
            }
            if (!child->objectName().isEmpty()) {
                FOwned.push_back(std::make_unique<TQtComponent>(child, false));
            }
            CollectOwned(child);
        }
    }

    QObject* FObject;
    bool FRoot;
    std::vector<std::unique_ptr<TQtComponent>> FOwned;
};

}  // namespace

void TranslateWidget(const TLang& lang, QWidget& windowOrFrame) {
    TQtComponent component(&windowOrFrame, true);
    lang.TranslateComponent(component);
}

}  // namespace paxid
