#pragma once

#include "spacemap/SpaceCategory.h"

#include <QtGlobal>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

// The figures of one folder: the bytes beneath it at any depth and how they divide among the categories.
struct FolderFigures {
    qint64 total = 0;
    Composition composition;
    bool operator==(const FolderFigures&) const = default;
};

// Folder path to its figures, keyed by parent and name: no folder holds its whole path, so a tree 30,000
// levels deep costs what its folders cost, not the square of its depth. A path is looked up component by
// component from the top ("/" is the first component of an absolute path; empty components are skipped).
// Folders between the top and a recorded folder exist as unrecorded links; a node is never removed, and is
// always made after the node it hangs under, so walking the nodes in index order meets every parent first.
// One map holds what the model reads as a scan's totals and its category totals: they always share their keys.
class FolderMap {
public:
    using Index = std::uint32_t;
    static constexpr Index none = std::numeric_limits<Index>::max();

    // ---- by path
    const FolderFigures* find(std::string_view path) const;
    FolderFigures* find(std::string_view path);
    size_t count(std::string_view path) const { return find(path) ? 1 : 0; }
    // The folder's figures, recording it (with zero figures) when it was not.
    FolderFigures& operator[](std::string_view path);
    // Unrecords the folder; true when it was recorded.
    bool erase(std::string_view path);
    // Recorded folders.
    size_t size() const { return m_recorded; }
    bool empty() const { return m_recorded == 0; }
    void reserve(size_t folders);

    // ---- by node
    // The node of a path, recorded or not; none when there is none.
    Index locate(std::string_view path) const;
    Index child(Index parent, std::string_view name) const;
    // The node below parent (none: the top) named by one component, made when missing.
    Index add(Index parent, std::string_view name);
    // The node below parent reached by a relative path ("a/b"), or from the top by an absolute one.
    Index addPath(Index parent, std::string_view path);
    void record(Index node, const FolderFigures& figures);
    size_t nodeCount() const { return m_nodes.size(); }
    Index parentOf(Index node) const { return m_nodes[node].parent; }
    std::string_view nameOf(Index node) const
    {
        return std::string_view(m_names).substr(m_nodes[node].nameAt, m_nodes[node].nameLength);
    }
    bool isRecorded(Index node) const { return m_nodes[node].recorded; }
    const FolderFigures& figuresAt(Index node) const { return m_nodes[node].figures; }
    FolderFigures& figuresAt(Index node) { return m_nodes[node].figures; }
    // The path, built by walking up: the cost of its depth.
    std::string pathOf(Index node) const;

    // ---- every recorded folder, parents first; each step builds the folder's path
    class const_iterator {
    public:
        using value_type = std::pair<std::string, const FolderFigures&>;
        value_type operator*() const { return { m_map->pathOf(m_at), m_map->figuresAt(m_at) }; }
        const_iterator& operator++()
        {
            ++m_at;
            skip();
            return *this;
        }
        bool operator==(const const_iterator& other) const { return m_at == other.m_at; }

    private:
        friend class FolderMap;
        const_iterator(const FolderMap* map, Index at)
            : m_map(map)
            , m_at(at)
        {
            skip();
        }
        void skip()
        {
            while (m_at < m_map->m_nodes.size() && !m_map->m_nodes[m_at].recorded)
                ++m_at;
        }
        const FolderMap* m_map;
        Index m_at;
    };
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, Index(m_nodes.size())); }

    // The same recorded paths with the same figures, whatever order they were made in.
    bool operator==(const FolderMap& other) const;

private:
    struct Node {
        std::uint64_t nameAt = 0;
        std::uint32_t nameLength = 0;
        Index parent = none;
        bool recorded = false;
        FolderFigures figures;
    };

    std::vector<Node> m_nodes;
    std::string m_names; // every node's name, one after another
    std::vector<Index> m_slots; // open addressing over (parent, name); none marks a free slot
    size_t m_recorded = 0;

    static size_t hashOf(Index parent, std::string_view name);
    void grow(size_t nodes);
};

} // namespace qv
