/*
 * Builds the text of a login entry and saves it in one step, or reads an entry back to judge it.
 * Writing, hiding, removing and testing share no state; they meet only in the path made from the
 * id, so a caller must use the same id for all of them. A failure comes back as a Result with the
 * system's or the save's reason, while a default Result means success.
 */
#include "platform/Autostart.h"

#include "platform/AtomicSave.h"
#include "platform/Profile.h"

#include <QFile>
#include <QTextStream>

#include <system_error>

namespace qv::platform::Autostart {

namespace {

// Blanks and case are ignored, but no other spelling counts: "1" or "yes" is neither true nor
// false here, so such a value leaves an entry enabled.
bool isTrue(const QString& value)
{
    return value.trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

bool isFalse(const QString& value)
{
    return value.trimmed().compare(QLatin1String("false"), Qt::CaseInsensitive) == 0;
}

} // namespace

// Works in one pass over the input, so the backslashes it adds are not escaped again.
QString escapeValue(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (QChar c : value) {
        switch (c.unicode()) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        default:
            out += c;
        }
    }
    return out;
}

Path entryPath(const QString& id)
{
    return Profile::current().expand(Profile::current().autostartFolder) / (id.toStdString() + ".desktop");
}

std::optional<QString> quoteExecArgument(const std::string& bytes)
{
    // Checked before the conversion, which would replace bad bytes and make the entry name a
    // different program.
    if (!isValidUtf8(bytes))
        return std::nullopt;
    const QString text = QString::fromStdString(bytes);
    // Inside the quotes: ", `, $ and \ take a backslash; then the value's own escaping doubles every backslash
    // again; "%" is a field code unless doubled; line breaks and tabs use the value escapes.
    QString quoted;
    quoted.reserve(text.size() + 8);
    quoted += QLatin1Char('"');
    for (QChar c : text) {
        switch (c.unicode()) {
        case '"':
            // The literal stands for two backslashes and a quote: a"b becomes "a\\"b". Reading the
            // value halves the backslashes, and unquoting then turns \" into the plain quote.
            quoted += QLatin1String("\\\\\"");
            break;
        case '`':
            quoted += QLatin1String("\\\\`");
            break;
        case '$':
            quoted += QLatin1String("\\\\$");
            break;
        case '\\':
            // Four backslashes for one: the value's escaping takes them down to two, the quoting
            // to one.
            quoted += QLatin1String("\\\\\\\\");
            break;
        case '%':
            quoted += QLatin1String("%%");
            break;
        case '\n':
            quoted += QLatin1String("\\n");
            break;
        case '\t':
            quoted += QLatin1String("\\t");
            break;
        case '\r':
            quoted += QLatin1String("\\r");
            break;
        default:
            quoted += c;
        }
    }
    quoted += QLatin1Char('"');
    return quoted;
}

Result write(const QString& id, const QString& name, const Path& program, const QStringList& args)
{
    QStringList exec;
    const auto quotedProgram = quoteExecArgument(program.native());
    if (!quotedProgram)
        return { false, QStringLiteral("程序路径不是有效的 UTF-8：%1").arg(displayPath(program)) };
    exec << *quotedProgram;
    // These arguments are encoded as UTF-8 by toStdString, unlike the program path with its raw
    // bytes, so the result is used without a test.
    for (const QString& a : args)
        exec << *quoteExecArgument(a.toStdString());

    const Path file = entryPath(id);
    std::error_code ec;
    // The save would create the folder too, but ignores that error; doing it here reports the
    // folder's own reason. An existing folder is no error.
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec)
        return { false, QString::fromStdString(ec.message()) };

    QString text;
    QTextStream s(&text);
    // The Exec parts are already escaped, so only the name goes through escapeValue; a second pass
    // would double their backslashes. Program "/opt/a b" with argument -x gives Exec="/opt/a b"
    // "-x".
    s << "[Desktop Entry]\n"
      << "Type=Application\n"
      << "Name=" << escapeValue(name) << "\n"
      << "Exec=" << exec.join(QLatin1Char(' ')) << "\n"
      << "Terminal=false\n"
      << "X-GNOME-Autostart-enabled=true\n";
    s.flush();
    if (const std::optional<SaveFailure> failure = saveAtomically(file, text.toUtf8()))
        return { false, failure->reason };
    return {};
}

Result hide(const QString& id, const QString& name)
{
    const Path file = entryPath(id);
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec)
        return { false, QString::fromStdString(ec.message()) };
    // This takes the place of an entry that write made under the same id, and isEnabled then
    // answers false.
    const QByteArray entry
        = ("[Desktop Entry]\nType=Application\nName=" + escapeValue(name) + "\nHidden=true\n").toUtf8();
    if (const std::optional<SaveFailure> failure = saveAtomically(file, entry))
        return { false, failure->reason };
    return {};
}

Result remove(const QString& id)
{
    std::error_code ec;
    std::filesystem::remove(entryPath(id), ec);
    if (ec)
        return { false, QString::fromStdString(ec.message()) };
    return {};
}

bool isEnabled(const QString& id)
{
    QFile in(QFile::decodeName(entryPath(id).c_str()));
    if (!in.open(QIODevice::ReadOnly))
        return false;
    bool inMain = false;
    bool sawMain = false;
    for (const QByteArray& raw : in.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Any other group header ends the main group, so a Hidden key in a later group has no
            // effect.
            inMain = line == QLatin1String("[Desktop Entry]");
            sawMain = sawMain || inMain;
            continue;
        }
        if (!inMain)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1);
        // The first key that switches the entry off decides; missing keys leave it on.
        if ((key == QLatin1String("Hidden") && isTrue(value))
            || (key == QLatin1String("X-GNOME-Autostart-enabled") && isFalse(value)))
            return false;
    }
    // An empty file, or one without the main group, does not count as enabled.
    return sawMain;
}

} // namespace qv::platform::Autostart
