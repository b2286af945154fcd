#pragma once

#include "contacts/CompoundFileHeader.h"
#include "contacts/DirectoryEntry.h"
#include "contacts/DirectoryNode.h"

#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace YExcel {

// Reads the streams of a compound file: a small file system of fixed-size
// sectors with an allocation table (FAT), a mini allocation table for small
// streams and a directory of named streams. It only reads.
//
// The bytes come from outside: every sector number, chain, size and directory
// link is checked against the file before use, chains are walked at most once
// over their table, and a damaged file ends in a failure, never in a read
// outside the file or the tables.
class CompoundFileReader
{
public:
    enum OpenMode { Read = 1, Write = 2 };
    enum StreamResult { StreamRead = 1, StreamMissing = -4, StreamDamaged = -5 };
    static constexpr qint32 kEndOfChain = -2;
    static constexpr qint32 kFreeSector = -1;
    static constexpr quint32 kMiniStreamCutoff = 4096;

    CompoundFileReader();
    ~CompoundFileReader();

    CompoundFileReader(const CompoundFileReader&) = delete;
    CompoundFileReader& operator=(const CompoundFileReader&) = delete;

    // Opens the file and loads header, tables and directory.
    bool LoadContainer(const char* path);

    bool Open(const char* path, int mode);
    void Close();
    bool IsOpen() const;
    bool ReadBlock(quint64 index, char* buffer);
    void ReadHeader(const char* buffer);
    bool LoadTables();
    bool LoadDirectory();

    // "." stays, ".." goes up, "\" goes to the root, otherwise components
    // separated by backslashes, from the root when the path starts with one.
    // 1 when reached, -2 (and no move) when a component is missing.
    int ChangeDirectory(std::u16string_view path);
    const DirectoryEntry* FindEntry(std::u16string_view path);

    // False when the chain leaves its table or loops.
    bool CollectChain(qint32 start, bool big, std::vector<qint32>& chain) const;
    // -1 when the chain is broken.
    qint64 ChainSize(qint32 start, bool big) const;
    qint64 ReadChain(qint32 start, std::vector<char>& buffer, bool big);

    // Where a stream lies: its chain, in big sectors or in mini sectors.
    struct StreamLocation
    {
        std::vector<qint32> chain;
        bool big = true;
        quint64 size = 0;
    };
    // Finds a stream and walks its chain once; StreamDamaged when the chain is
    // broken or shorter than the stream. "\" names the root entry's own
    // stream (the mini stream).
    int LocateStream(std::u16string_view name, StreamLocation& location);
    // Copies `size` bytes of the located stream from `offset` on.
    bool ReadStreamPart(const StreamLocation& location, quint64 offset, quint64 size, char* buffer);
    // Copies the whole stream into the buffer, which takes the stream's size.
    int ReadStream(std::u16string_view name, std::vector<char>& buffer);

    void Clear();

    const CompoundFileHeader& Header() const { return m_header; }
    const std::vector<qint32>& Fat() const { return m_fat; }
    const std::vector<qint32>& MiniFat() const { return m_miniFat; }
    const std::vector<DirectoryEntry>& Entries() const { return m_entries; }
    const DirectoryNode* Root() const { return m_root; }

private:
    quint64 SectorCount() const;
    bool ReadSectors(qint64 first, quint64 count, char* buffer);
    bool ReadBigChain(const std::vector<qint32>& chain, quint64 size, char* buffer);
    bool LoadMiniStream();
    bool BuildTree();
    DirectoryNode* ChildNamed(const DirectoryNode* node, std::u16string_view name) const;

    std::vector<char> m_sectorBuffer;

    std::string m_fileName;
    int m_mode = 0;
    std::fstream m_file;
    quint32 m_sectorSize = 512;
    quint64 m_fileSize = 0;
    quint64 m_blockCount = 0;   // the header's block included

    CompoundFileHeader m_header;
    std::vector<qint32> m_fat;
    std::vector<qint32> m_miniFat;
    std::vector<DirectoryEntry> m_entries;   // numbered by their place in the directory
    std::vector<std::unique_ptr<DirectoryNode>> m_nodes;
    DirectoryNode* m_root = nullptr;
    DirectoryNode* m_current = nullptr;

    std::vector<char> m_miniStream;
    bool m_miniStreamLoaded = false;
};

} // namespace YExcel
