/*
 * Builds the argument lists for simulating a removal, carrying it out and querying package facts,
 * and parses what the simulation and the query print. Nothing is executed here. The parsers look
 * for English phrases, so the tools must be run with untranslated output. The name checks and
 * bareName work on plain strings and share no state with the parsers.
 */
#include "platform/AptOutput.h"

#include <QRegularExpression>

namespace qv::platform::AptOutput {

namespace {

const QByteArray essentialHeader = "WARNING: The following essential packages will be removed.";

} // namespace

Simulation parseSimulation(const QByteArray& output)
{
    Simulation out;
    bool underWarning = false;
    for (const QByteArray& raw : output.split('\n')) {
        const QByteArray line = raw.endsWith('\r') ? raw.chopped(1) : raw;
        if (line.startsWith(essentialHeader)) {
            out.essentialWarning = true;
            underWarning = true;
            continue;
        }
        if (underWarning) {
            // The warning's second line is flush left; its names are indented; anything else ends it.
            if (line.startsWith(' ')) {
                // A name may carry why it goes, "(due to PKG)": only the names are kept.
                int depth = 0;
                // Depth counts open brackets, so in "libc6 bash (due to libc6)" the words from
                // "(due" to "libc6)" are skipped, and libc6 and bash are kept.
                for (const QByteArray& word : line.simplified().split(' ')) {
                    if (word.startsWith('('))
                        ++depth;
                    if (depth == 0 && !word.isEmpty())
                        out.essentialNamed.append(QString::fromUtf8(word));
                    if (word.endsWith(')') && depth > 0)
                        --depth;
                }
                continue;
            }
            // Until a name has been seen the block stays open, otherwise the warning's flush-left
            // second line would end it too early. The line that does end it is still tested as a
            // removal below.
            if (!out.essentialNamed.isEmpty())
                underWarning = false;
        }
        // "Remv foo [1.2]" yields foo. Repeated names are kept once, in order of first appearance.
        if (line.startsWith("Remv ")) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() >= 2 && !out.removed.contains(QString::fromUtf8(fields.at(1))))
                out.removed.append(QString::fromUtf8(fields.at(1)));
        }
    }
    return out;
}

QStringList simulationArguments(const QStringList& packages)
{
    // The double dash ends the options, so a package argument that starts with a dash is not taken
    // for one.
    return QStringList { QStringLiteral("-s"), QStringLiteral("remove"), QStringLiteral("--") } + packages;
}

QStringList removalArguments(const QStringList& packages)
{
    // The -y answers the confirmation in advance, so the run does not stop to ask.
    return QStringList { QStringLiteral("remove"), QStringLiteral("-y"), QStringLiteral("--") } + packages;
}

QStringList factsArguments(const QStringList& packages)
{
    // The order and number of these fields must match parseFacts. The doubled backslashes pass \t
    // and \n on literally, and the query tool expands them.
    return QStringList { QStringLiteral("-W"),
        QStringLiteral(
            "--showformat=${Package}\\t${Essential}\\t${Protected}\\t${Priority}\\t${Installed-Size}\\t${Status}\\n"),
        QStringLiteral("--") }
    + packages;
}

QList<Facts> parseFacts(const QByteArray& output)
{
    QList<Facts> out;
    for (const QByteArray& line : output.split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        // Drops the empty piece after the last newline and malformed lines. An unset field still
        // has its tab, so it does not change the count.
        if (fields.size() != 6 || fields.at(0).isEmpty())
            continue;
        Facts f;
        f.name = QString::fromUtf8(fields.at(0)).trimmed();
        f.essential = fields.at(1).trimmed() == "yes";
        f.protectedFlag = fields.at(2).trimmed() == "yes";
        f.priority = QString::fromUtf8(fields.at(3)).trimmed();
        bool ok = false;
        // An empty, non-numeric or negative size leaves installedKiB at its initial value, and the
        // package is still listed.
        const qint64 kib = fields.at(4).trimmed().toLongLong(&ok);
        if (ok && kib >= 0)
            f.installedKiB = kib;
        // All three words must match: "deinstall ok config-files" is a removed package whose
        // configuration remains.
        f.installed = fields.at(5).trimmed() == "install ok installed";
        out.append(f);
    }
    return out;
}

std::optional<QString> Facts::refusal() const
{
    // The first match names the reason, so an essential package of required priority reports
    // Essential.
    if (essential)
        return QStringLiteral("Essential");
    if (protectedFlag)
        return QStringLiteral("Protected");
    if (priority == QLatin1String("required"))
        return QStringLiteral("Priority: required");
    return std::nullopt;
}

bool isPackageName(const QString& name)
{
    // Needs at least two characters and allows an architecture suffix: "libc6:amd64" passes, "Vim"
    // and "-y" do not.
    static const QRegularExpression form(QStringLiteral("^[a-z0-9][a-z0-9+.-]+(:[a-z0-9-]+)?$"));
    return form.match(name).hasMatch();
}

bool isSnapName(const QString& name)
{
    // Hyphens may only stand singly between letters or digits: "my-app" passes, "my--app" and
    // "app-" do not. The pattern sets no length, so that is tested separately.
    static const QRegularExpression form(QStringLiteral("^[a-z0-9](-?[a-z0-9])*$"));
    return name.size() <= 40 && form.match(name).hasMatch();
}

QString bareName(const QString& name)
{
    // "libc6:amd64" becomes "libc6"; a name without a colon is returned as it is.
    const qsizetype colon = name.indexOf(u':');
    return colon < 0 ? name : name.first(colon);
}

} // namespace qv::platform::AptOutput
