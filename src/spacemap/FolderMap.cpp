/*
 * Keeps folder paths as a tree of nodes, where a node holds its own name and its parent's index,
 * and finds nodes through a hash table over that pair. Paths are split into components: adding
 * follows or creates one node per component, while a lookup stops at the first one missing. Nodes
 * are referred to by index and are not removed, so an index stays valid as the map grows. Whether
 * a folder has figures is told by its recorded flag, not by the node's presence, and m_recorded
 * has to change together with those flags.
 */
#include "spacemap/FolderMap.h"

#include <algorithm>
#include <functional>

namespace qv {

namespace {

// Calls fn on each component of the path: "/" first for an absolute path, then the names between slashes.
// An empty path is one empty component, so it names a folder of its own, as an empty key always did.
template <typename Fn> bool eachComponent(std::string_view path, Fn&& fn)
{
    if (path.empty())
        return fn(path);
    size_t at = 0;
    if (path.front() == '/') {
        if (!fn(path.substr(0, 1)))
            return false;
        at = 1;
    }
    while (at < path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string_view::npos)
            end = path.size();
        // A doubled or trailing slash gives an empty stretch, which is skipped: "/a//b/" yields
        // "/", "a", "b".
        if (end > at && !fn(path.substr(at, end - at)))
            return false;
        at = end + 1;
    }
    return true;
}

} // namespace

// The parent is mixed in so that equal names under different parents tend to start at different
// slots.
size_t FolderMap::hashOf(Index parent, std::string_view name)
{
    const size_t h = std::hash<std::string_view> {}(name);
    return h ^ (size_t(parent) * 0x9E3779B97F4A7C15ULL + 0x7F4A7C15ULL + (h << 6) + (h >> 2));
}

void FolderMap::reserve(size_t folders)
{
    m_nodes.reserve(folders);
    if (folders * 2 > m_slots.size())
        grow(folders);
}

// Rebuilds the table for at least the given number of nodes, which must not be below
// m_nodes.size(). The capacity is a power of two, so that masking works as a modulo, and at least
// twice the count: 9 nodes need 18 slots and get 32.
void FolderMap::grow(size_t nodes)
{
    size_t capacity = 16;
    while (capacity < nodes * 2)
        capacity *= 2;
    m_slots.assign(capacity, none);
    const size_t mask = capacity - 1;
    for (Index i = 0; i < m_nodes.size(); ++i) {
        size_t slot = hashOf(m_nodes[i].parent, nameOf(i)) & mask;
        while (m_slots[slot] != none)
            slot = (slot + 1) & mask;
        m_slots[slot] = i;
    }
}

FolderMap::Index FolderMap::child(Index parent, std::string_view name) const
{
    if (m_slots.empty())
        return none;
    const size_t mask = m_slots.size() - 1;
    // The probe ends because the table is kept at most half full, so a free slot is met sooner or
    // later.
    for (size_t slot = hashOf(parent, name) & mask;; slot = (slot + 1) & mask) {
        const Index at = m_slots[slot];
        if (at == none)
            return none;
        if (m_nodes[at].parent == parent && nameOf(at) == name)
            return at;
    }
}

FolderMap::Index FolderMap::add(Index parent, std::string_view name)
{
    if (const Index found = child(parent, name); found != none)
        return found;
    // Checked before the node is appended, so grow() does not place it and the loop below does.
    // With 8 nodes in 16 slots, 18 > 16 asks for 16 nodes and gives 32 slots.
    if ((m_nodes.size() + 1) * 2 > m_slots.size())
        grow(std::max<size_t>(m_nodes.size() + 1, m_nodes.size() * 2));
    Node n;
    n.nameAt = m_names.size();
    n.nameLength = std::uint32_t(name.size());
    n.parent = parent;
    m_names.append(name);
    const Index at = Index(m_nodes.size());
    m_nodes.push_back(std::move(n));
    const size_t mask = m_slots.size() - 1;
    size_t slot = hashOf(parent, name) & mask;
    while (m_slots[slot] != none)
        slot = (slot + 1) & mask;
    m_slots[slot] = at;
    return at;
}

FolderMap::Index FolderMap::addPath(Index parent, std::string_view path)
{
    Index at = parent;
    eachComponent(path, [&](std::string_view name) {
        at = add(at, name);
        return true;
    });
    return at;
}

FolderMap::Index FolderMap::locate(std::string_view path) const
{
    Index at = none;
    const bool found = eachComponent(path, [&](std::string_view name) {
        at = child(at, name);
        return at != none;
    });
    return found ? at : none;
}

void FolderMap::record(Index node, const FolderFigures& figures)
{
    Node& n = m_nodes[node];
    if (!n.recorded) {
        n.recorded = true;
        ++m_recorded;
    }
    n.figures = figures;
}

const FolderFigures* FolderMap::find(std::string_view path) const
{
    const Index at = locate(path);
    return at != none && m_nodes[at].recorded ? &m_nodes[at].figures : nullptr;
}

FolderFigures* FolderMap::find(std::string_view path)
{
    const Index at = locate(path);
    return at != none && m_nodes[at].recorded ? &m_nodes[at].figures : nullptr;
}

FolderFigures& FolderMap::operator[](std::string_view path)
{
    const Index at = addPath(none, path);
    Node& n = m_nodes[at];
    if (!n.recorded) {
        n.recorded = true;
        n.figures = {};
        ++m_recorded;
    }
    // The reference points into m_nodes, so adding another folder may invalidate it.
    return n.figures;
}

bool FolderMap::erase(std::string_view path)
{
    const Index at = locate(path);
    if (at == none || !m_nodes[at].recorded)
        return false;
    // The node stays as an unrecorded link, which keeps the folders beneath it reachable.
    m_nodes[at].recorded = false;
    m_nodes[at].figures = {};
    --m_recorded;
    return true;
}

std::string FolderMap::pathOf(Index node) const
{
    std::vector<Index> chain;
    size_t length = 0;
    for (Index at = node; at != none; at = m_nodes[at].parent) {
        chain.push_back(at);
        length += m_nodes[at].nameLength + 1;
    }
    std::string out;
    out.reserve(length);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        // The top component "/" already ends in a slash, so "/", "a", "b" join to "/a/b" and not
        // "//a/b".
        if (!out.empty() && out.back() != '/')
            out.push_back('/');
        out.append(nameOf(*it));
    }
    return out;
}

bool FolderMap::operator==(const FolderMap& other) const
{
    // With equal counts, finding each recorded folder of this map in the other also proves that
    // the other has no extra ones.
    if (m_recorded != other.m_recorded)
        return false;
    // Each node's counterpart is found below its parent's counterpart: parents come first in index order.
    std::vector<Index> counterpart(m_nodes.size(), none);
    for (Index i = 0; i < m_nodes.size(); ++i) {
        const Node& n = m_nodes[i];
        // A missing parent must not reach child() as none, which means the top there and could
        // match an unrelated folder of the same name.
        const bool parentMissing = n.parent != none && counterpart[n.parent] == none;
        const Index there
            = parentMissing ? none : other.child(n.parent == none ? none : counterpart[n.parent], nameOf(i));
        counterpart[i] = there;
        if (!n.recorded)
            continue;
        if (there == none || !other.m_nodes[there].recorded || other.m_nodes[there].figures != n.figures)
            return false;
    }
    return true;
}

} // namespace qv
