#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace qv::platform {

// One element of the store application's accessibility tree; an opaque handle of the implementation.
struct StoreElement {
    quint64 id = 0;
    friend bool operator==(StoreElement a, StoreElement b) { return a.id == b.id; }
};

// The system store application as the store automation sees it: a process that can be opened on a page, hidden
// and activated, and an accessibility tree of roles, texts and buttons that can be pressed. Every call may come
// from any thread.
class StoreApp {
public:
    virtual ~StoreApp() = default;
    // False on a system without a store: nothing runs, nothing opens, the tree cannot be read.
    virtual bool installed() = 0;
    virtual bool running() = 0;
    // Opens the URL without bringing the store forward and hides it; returns once the open has completed.
    virtual bool openHidden(const QUrl& url) = 0;
    virtual void hide() = 0;
    // Brings every window of the store forward.
    virtual void activate() = 0;
    // Whether this program may read and press other applications' elements; `prompt` asks the user when not.
    virtual bool trusted(bool prompt) = 0;
    // A fresh element for the running store's process, or none when it does not run.
    virtual std::optional<StoreElement> applicationElement() = 0;
    // A text attribute ("AXRole", "AXTitle", "AXDescription", "AXValue"); none when absent or not a text.
    virtual std::optional<QString> textAttribute(StoreElement element, const QString& name) = 0;
    // An element-list attribute ("AXChildren", "AXWindows"); none when absent or not a list of elements.
    virtual std::optional<QList<StoreElement>> elementsAttribute(StoreElement element, const QString& name) = 0;
    // Performs the press action; false when the element cannot be pressed.
    virtual bool press(StoreElement element) = 0;
};

// The store of this system. Linux has none: a stand-in over $QUILLOTAVER_STANDIN_ROOT/appstore/ answers, and
// without that root or its state file no store is installed.
std::shared_ptr<StoreApp> systemStoreApp();

// The stand-in over `root`/appstore/ with its own clock (milliseconds), so tests run the simulated store in
// virtual time.
std::shared_ptr<StoreApp> simulatedStoreApp(const QString& root, std::function<qint64()> clockMs);

} // namespace qv::platform
