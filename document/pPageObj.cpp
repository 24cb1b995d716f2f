#include "document/pPageObj.h"

#include "document/pPageRoot.h"
#include "foundation/pFileUtils.h"
#include "platform/imaging/Bitmap.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <filesystem>
#include <system_error>

namespace paxid {

std::string DLTypeName(TDLType type) {
    static constexpr std::array<const char*, 13> kNames{
        "dltUnknown", "dltMissing",    "dltFileOther",     "dltFileOLE",  "dltFileText",
        "dltFileWeb", "dltFileXml",    "dltImage",         "dltCollection", "dltCABCollection",
        "dltIndexDat", "dltUnknown",   "dltDataCrypt"};
    const auto index = static_cast<std::size_t>(type);
    return index < kNames.size() ? kNames[index] : "dltUnknown";
}

TPageObj::TPageObj(TPageListObj* parent) : Parent(parent) {}

TPageObj::~TPageObj() = default;

std::string TPageObj::LocalFileName() const {
    std::string file = FileName;
    if (!file.empty() && file.find('/') == std::string::npos) {
        std::error_code error;
        const std::filesystem::path current = std::filesystem::current_path(error);
        if (!error) {
            file = (current / file).string();
        }
    }
    const std::string* const candidates[] = {&file, &CacheName, &TempFile};
    for (const std::string* candidate : candidates) {
        if (FileExists(*candidate)) {
            return *candidate;
        }
    }
    return {};
}

TPageEnum::TPageEnum() = default;

TPageEnum::~TPageEnum() { Clear(); }

void TPageEnum::Add(std::unique_ptr<TPageListObj> node) { FItems.push_back(std::move(node)); }

void TPageEnum::Clear() {
    // Taken out first, so the list reads empty while its nodes are freed.
    std::vector<std::unique_ptr<TPageListObj>> items = std::move(FItems);
    FItems.clear();
    items.clear();
}

void TPageEnum::Reserve(int count) {
    if (count > 0 && static_cast<std::size_t>(count) > FItems.capacity()) {
        // Grows as push_back would, so that reserving one more at a time stays amortised O(1).
        FItems.reserve(std::max(static_cast<std::size_t>(count), FItems.capacity() * 2));
    }
}

void TPageEnum::Delete(const TPageListObj* node) {
    for (auto item = FItems.rbegin(); item != FItems.rend(); ++item) {
        if (item->get() == node) {
            std::unique_ptr<TPageListObj> taken = std::move(*item);
            FItems.erase(std::next(item).base());
            return;  // taken frees the node and its subtree here
        }
    }
}

TPageListObj* TPageEnum::Items(int index) const {
    return (index < 0 || index >= Count()) ? nullptr : FItems[static_cast<std::size_t>(index)].get();
}

TPageListObj::TPageListObj(TPageListObj* parent) : TPageObj(parent) {
    FFlatLink.Item = this;
    FContentLink.Item = this;
}

TPageListObj::~TPageListObj() {
    PageEnum.Clear();
    for (TPageListObj* ancestor = Parent; ancestor != nullptr; ancestor = ancestor->Parent) {
        --ancestor->FDescendantCount;
    }
    if (Root != nullptr && Root != this) {
        Root->Forget(*this);
    }
}

TPageListObj* TPageListObj::AddChild() {
    // Each step that allocates comes before the tree knows the child, or is
    // undone by freeing it: when memory runs out the tree stays as it was.
    auto owned = std::make_unique<TPageListObj>(this);
    TPageListObj* child = owned.get();
    for (TPageListObj* ancestor = this; ancestor != nullptr; ancestor = ancestor->Parent) {
        ++ancestor->FDescendantCount;  // the child gives them back when it is freed
    }
    child->Level = Level + 1;
    child->ErrorCode = ErrorCode;
    child->ErrorText = ErrorText;
    PageEnum.Reserve(PageEnum.Count() + 1);
    PageEnum.Add(std::move(owned));
    child->Root = Root;
    if (Root != nullptr) {
        try {
            Root->PlaceInFlatList(*child);
        } catch (...) {
            PageEnum.Delete(child);
            throw;
        }
    }
    return child;
}

void TPageListObj::SetIsContent(bool isContent) {
    FIsContent = isContent;
    if (Root != nullptr) {
        Root->MarkContent(*this, isContent);
    } else {
        FFlatLink.Marked = isContent;
    }
}

}  // namespace paxid
