// Add, rename and move requests of any bytes: reading never leaves the
// request, what is read keeps its limits, and the answer to an add has the
// length its counts give.
#include <cstdlib>
#include <span>

#include "DocumentRequests.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> request(data, size);
    if (const auto add = DocumentAddRequest::Read(request)) {
        const size_t texts = add->name.size() + add->filePath.size() + add->address.size();
        if (add->name.empty() || add->name.size() > DocumentAddRequest::kMaxText ||
            add->filePath.size() > DocumentAddRequest::kMaxText ||
            add->address.size() > DocumentAddRequest::kMaxText || DocumentAddRequest::kTextsAt + texts > size)
            std::abort();
        DocumentAddedReply reply;
        reply.request = &*add;
        reply.groupAddress = std::string(DocumentAddedReply::kGroupAddressBytes, '\0');
        const size_t last =
            add->kind == DocumentKind::kWhiteboard ? add->filePath.size() : add->address.size();
        if (reply.Encode().size() != 44 + add->name.size() + 16 + last)
            std::abort();
    }
    if (DocumentRequest::Read(request)) {
        if (const auto name = DocumentRequest::ReadNewName(request))
            if (name->size() > DocumentRequest::kMaxName || DocumentRequest::kNameAt + name->size() >= size)
                std::abort();
        DocumentRequest::ReadNewParent(request);
    }
    return 0;
}
