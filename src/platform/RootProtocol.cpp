/*
 * Writes and reads the one-line messages of a text protocol. The *Line() functions build lines
 * ending in a newline, and parse() splits a line at its blanks back into a Line. The words table
 * serves both directions through codeWord() and codeFromWord(), so the two agree. parse() does not
 * strip the newline: "end" is recognised, "end\n" is not.
 */
#include "platform/RootProtocol.h"

#include <QList>

#include <utility>

namespace qv::platform::RootProtocol {

namespace {

// Each word must be unique and free of blanks, because parse() takes it as a single field.
constexpr std::pair<Code, const char*> words[] = {
    { Code::invalid, "invalid" },
    { Code::link, "link" },
    { Code::notdir, "notdir" },
    { Code::missing, "missing" },
    { Code::device, "device" },
    { Code::protectedPath, "protected" },
    { Code::notAllowed, "not-allowed" },
    { Code::packageOwned, "package" },
    { Code::packageDatabase, "package-db" },
    { Code::notService, "not-service" },
    { Code::exists, "exists" },
    { Code::tooLarge, "too-large" },
    { Code::system, "system" },
};

// Turns control characters into blanks, since a newline inside the detail would end the message
// early. The cut to 400 bytes comes first, so the result can be shorter but not longer.
QByteArray oneLine(const QByteArray& detail)
{
    QByteArray out = detail.left(400);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    return out.trimmed();
}

QByteArray withDetail(QByteArray line, const QByteArray& detail)
{
    const QByteArray d = oneLine(detail);
    if (!d.isEmpty())
        line += ' ' + d;
    return line + '\n';
}

std::optional<int> number(const QByteArray& text)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

} // namespace

QByteArray codeWord(Code code)
{
    for (const auto& [c, word] : words)
        if (c == code)
            return word;
    // A code without a row in the table is sent as "system".
    return "system";
}

std::optional<Code> codeFromWord(const QByteArray& word)
{
    for (const auto& [c, w] : words)
        if (word == w)
            return c;
    return std::nullopt;
}

QByteArray readyLine()
{
    return "ready " + QByteArray::number(version) + '\n';
}

QByteArray okLine(int index)
{
    return "ok " + QByteArray::number(index) + '\n';
}

QByteArray failLine(int index, Code code, const QByteArray& detail)
{
    return withDetail("fail " + QByteArray::number(index) + ' ' + codeWord(code), detail);
}

QByteArray stepLine(int index, int status, const QByteArray& detail)
{
    return withDetail("step " + QByteArray::number(index) + ' ' + QByteArray::number(status), detail);
}

QByteArray endLine()
{
    return "end\n";
}

std::optional<Line> parse(const QByteArray& text)
{
    // At most three fields before the detail, which keeps its blanks.
    QList<QByteArray> fields;
    qsizetype at = 0;
    // "fail 2 package owned by x" gives the fields fail, 2 and package, and leaves "owned by x" as
    // rest. A trailing blank adds an empty field, so "ok 3 " has three fields and is refused.
    while (fields.size() < 3 && at <= text.size()) {
        qsizetype space = text.indexOf(' ', at);
        if (space < 0)
            space = text.size();
        fields.append(text.mid(at, space - at));
        at = space + 1;
    }
    const QByteArray rest = at < text.size() ? text.mid(at) : QByteArray();
    Line line;
    const QByteArray& kind = fields.value(0);
    if (kind == "end" && fields.size() == 1) {
        line.kind = Line::Kind::end;
        return line;
    }
    // value(1) is empty when the field is absent, so a bare "ok" fails here.
    const std::optional<int> first = number(fields.value(1));
    if (!first)
        return std::nullopt;
    if (kind == "ready" && fields.size() == 2) {
        line.kind = Line::Kind::ready;
        line.status = *first;
        return line;
    }
    // Comes after "ready", whose number is a version kept in status; for the other kinds the
    // number is an index and cannot be negative.
    if (*first < 0)
        return std::nullopt;
    line.index = *first;
    if (kind == "ok" && fields.size() == 2) {
        line.kind = Line::Kind::ok;
        return line;
    }
    if (kind == "fail" && fields.size() >= 3) {
        const std::optional<Code> code = codeFromWord(fields.at(2));
        if (!code)
            return std::nullopt;
        line.kind = Line::Kind::fail;
        line.code = *code;
        line.detail = rest;
        return line;
    }
    if (kind == "step" && fields.size() >= 3) {
        // Unlike the index, the status may be negative.
        const std::optional<int> status = number(fields.at(2));
        if (!status)
            return std::nullopt;
        line.kind = Line::Kind::step;
        line.status = *status;
        line.detail = rest;
        return line;
    }
    return std::nullopt;
}

} // namespace qv::platform::RootProtocol
