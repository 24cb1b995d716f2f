#include "document/pPageDump.h"

#include "document/pPageRoot.h"
#include "foundation/pLog.h"
#include "foundation/pURLUtils.h"

namespace paxid {

namespace {

// What the dump shows of one node, copied while the tree is locked.
struct TDumpedNode {
    std::int32_t Level = 0;
    std::int32_t PageNo = 0;
    TDLType DLType = dltUnknown;
    bool IsContent = false;
    std::string URLName;
    std::string ContentType;
    std::string FileName;
    std::string CacheName;
    std::string TempFile;
    std::string Folder;
};

TDumpedNode Copy(const TPageListObj& node) {
    return {node.Level,    node.PageNo,   node.DLType,    node.IsContent(), node.URLName,
            node.ContentType, node.FileName, node.CacheName, node.TempFile,    node.Folder};
}

// The tree and the content list as they stand at one moment.
struct TDumpedTree {
    std::vector<TDumpedNode> Nodes;
    std::vector<TDumpedNode> Content;
};

// The loader waits while this runs: it only copies. Formatting and the file
// look-ups of LocalFileName happen afterwards, without the lock.
TDumpedTree CopyTree(TPageRoot& root) {
    TDumpedTree copy;
    const TPageRoot::TTreeLock tree = root.LockTree();
    copy.Nodes.reserve(static_cast<std::size_t>(root.NodeCount()));
    for (int i = 0; i < root.NodeCount(); ++i) {
        copy.Nodes.push_back(Copy(*root.Nodes(i)));
    }
    const TContentList::TLocked content = root.LockContent();
    copy.Content.reserve(static_cast<std::size_t>(content.Count()));
    content.ForEach([&copy](const TPageListObj& page) { copy.Content.push_back(Copy(page)); });
    return copy;
}

// The file a consumer would open for the node, found as TPageObj::LocalFileName finds it.
std::string LocalFileNameOf(const TDumpedNode& node) {
    TPageObj probe(nullptr);
    probe.FileName = node.FileName;
    probe.CacheName = node.CacheName;
    probe.TempFile = node.TempFile;
    return probe.LocalFileName();
}

void AppendValueLines(const TDumpedNode& node, const std::string& indent, std::vector<std::string>& lines) {
    const std::string prefix = "  " + indent;
    lines.push_back(prefix + "PageNo: " + std::to_string(node.PageNo));
    lines.push_back(prefix + "ContentType: " + node.ContentType);
    lines.push_back(prefix + "FileName: " + node.FileName);
    lines.push_back(prefix + "CacheName: " + node.CacheName);
    lines.push_back(prefix + "LocalFileName: " + LocalFileNameOf(node));
    lines.push_back(prefix + "DLType: " + DLTypeName(node.DLType));
    lines.push_back(prefix + "IsContent: " + (node.IsContent ? "True" : "False"));
    lines.push_back(prefix + "Folder: " + node.Folder);
}

}  // namespace

std::vector<std::string> DebugList(TPageRoot& root, std::string_view senderClassName) {
    WriteLog(senderClassName, "DebugList");
    const TDumpedTree tree = CopyTree(root);
    std::vector<std::string> lines{"PageList tree:"};
    for (const TDumpedNode& node : tree.Nodes) {
        const std::string indent(static_cast<std::size_t>(2 * node.Level), ' ');
        lines.push_back("------" + std::to_string(node.Level));
        lines.push_back(indent + node.URLName);
        AppendValueLines(node, indent, lines);
    }
    lines.insert(lines.end(), {"", "", "", "ContentList:"});
    int index = 0;
    for (const TDumpedNode& page : tree.Content) {
        const std::string indent(static_cast<std::size_t>(2 * page.Level), ' ');
        lines.push_back("------" + std::to_string(page.Level));
        lines.push_back(indent + page.URLName);
        lines.push_back("  " + indent + "ThumbNo: " + std::to_string(index++));
        AppendValueLines(page, indent, lines);
    }
    // The dump is saved and mailed for diagnosis: no URL keeps its password.
    for (std::string& line : lines) {
        RedactURLCredentials(line);
    }
    return lines;
}

}  // namespace paxid
