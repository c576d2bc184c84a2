#pragma once

#include "support/TestTree.h"

#include <QFile>
#include <QHash>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>

namespace qv::test {

// A desktop under a TestTree: the two settings schemas compiled into a fixture folder, the settings tool on
// its keyfile backend under the fixture XDG_CONFIG_HOME (never the user's own database), a fixture system
// root for the system folders and a runtime folder of its own. The real gsettings reads and writes it.
struct DesktopFixture {
    TestTree& tree;
    Path sys;

    // Sets a variable until the fixture goes, when the value before comes back.
    void setEnv(const char* name, const QByteArray& value)
    {
        if (!m_saved.contains(name))
            m_saved.insert(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        qputenv(name, value);
    }
    void unsetEnv(const char* name)
    {
        setEnv(name, {});
        qunsetenv(name);
    }
    ~DesktopFixture()
    {
        for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it) {
            if (it.value())
                qputenv(it.key().constData(), *it.value());
            else
                qunsetenv(it.key().constData());
        }
    }
    DesktopFixture(const DesktopFixture&) = delete;
    DesktopFixture& operator=(const DesktopFixture&) = delete;

    explicit DesktopFixture(TestTree& t)
        : tree(t)
        , sys(t.folder(QStringLiteral("sys")))
    {
        const Path schemas = tree.folder(QStringLiteral("schemas"));
        tree.file(schemas / "org.gnome.shell.gschema.xml", QByteArray(R"(<schemalist>
  <schema id="org.gnome.shell" path="/org/gnome/shell/">
    <key name="enabled-extensions" type="as"><default>[]</default></key>
    <key name="disabled-extensions" type="as"><default>[]</default></key>
    <key name="disable-user-extensions" type="b"><default>false</default></key>
  </schema>
</schemalist>
)"));
        tree.file(schemas / "org.gnome.desktop.thumbnailers.gschema.xml", QByteArray(R"(<schemalist>
  <schema id="org.gnome.desktop.thumbnailers" path="/org/gnome/desktop/thumbnailers/">
    <key name="disable-all" type="b"><default>false</default></key>
    <key name="disable" type="as"><default>[]</default></key>
  </schema>
</schemalist>
)"));
        compiled = QProcess::execute(QStringLiteral("glib-compile-schemas"), { text(schemas) }) == 0;
        setEnv("GSETTINGS_BACKEND", "keyfile");
        setEnv("GSETTINGS_SCHEMA_DIR", QFile::encodeName(text(schemas)));
        setEnv("QUILLOTAVER_SYSTEM_ROOT", QFile::encodeName(text(sys)));
        setEnv("XDG_RUNTIME_DIR", QFile::encodeName(text(tree.folder(QStringLiteral("runtime")))));
        unsetEnv("XDG_DATA_DIRS");
    }

    bool compiled = false;

private:
    QHash<QByteArray, std::optional<QByteArray>> m_saved;

public:
    static QString text(const Path& p) { return QString::fromStdString(p.native()); }

    // A shell extension folder with its metadata.json (`metadata` empty: no file at all).
    Path shellExtension(bool user, const QString& uuid, const QByteArray& metadata)
    {
        const Path folder = user ? tree.folder(QStringLiteral(".local/share/gnome-shell/extensions/") + uuid)
                                 : tree.folder(text(sys) + QStringLiteral("/usr/share/gnome-shell/extensions/") + uuid);
        if (!metadata.isEmpty())
            tree.file(folder / "metadata.json", metadata);
        return folder;
    }
    static QByteArray metadata(const QString& uuid, const QString& name, int version = 3)
    {
        return QStringLiteral(R"({"uuid": "%1", "name": "%2", "version": %3, "shell-version": ["43"]})")
            .arg(uuid, name)
            .arg(version)
            .toUtf8();
    }
    Path thumbnailer(const QString& name, const QByteArray& content)
    {
        return tree.file(
            sys / "usr/share/thumbnailers" / (name + QStringLiteral(".thumbnailer")).toStdString(), content);
    }

    // One setting through the real tool, as the desktop would read it.
    static QString get(const QString& schema, const QString& key)
    {
        QProcess p;
        p.start(QStringLiteral("gsettings"), { QStringLiteral("get"), schema, key });
        p.waitForFinished(20'000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    static bool set(const QString& schema, const QString& key, const QString& value)
    {
        return QProcess::execute(QStringLiteral("gsettings"), { QStringLiteral("set"), schema, key, value }) == 0;
    }
    // The keyfile the backend wrote, as text.
    QString keyfile() const { return readText(tree.path(".config/glib-2.0/settings/keyfile")); }
};

} // namespace qv::test
