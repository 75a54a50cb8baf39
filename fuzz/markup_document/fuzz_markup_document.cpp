// Document texts and files of any bytes: parsing, walking, element edits, the file loader with
// its byte-order marks, elements and attributes added, and hexadecimal text into byte arrays.
#include "foundation/data/byte_array.h"
#include "foundation/system/smarkup.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace fuzz_markup_document {

// A scratch file of this process without a name: made under TMPDIR and unlinked at once, so that
// an interrupted run leaves nothing behind; the loader opens it through /proc/self/fd.
int scratch_file()
{
    static const int fd = [] {
        const char* dir = std::getenv("TMPDIR");
        std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/fuzz_markup_document_XXXXXX";
        const int made = ::mkstemp(pattern.data());
        if (made >= 0) {
            ::unlink(pattern.c_str());
        }
        return made;
    }();
    return fd;
}

} // namespace fuzz_markup_document

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    CMarkup markup;
    markup.SetDoc(bytes.c_str());
    while (markup.FindElem()) {
        markup.GetAttrib("id");
        markup.GetData();
        markup.IntoElem();
    }
    // Additions at the deepest level and beside it: the document must stay well formed.
    if (markup.AddElem("added", "a&b<c>") && markup.SetAttrib("v", "\"&<\t") && !CMarkup(markup.GetDoc().GetString()).IsWellFormed()) {
        std::abort();
    }
    while (markup.OutOfElem()) {
    }

    CSMarkup document;
    document.SetDoc(bytes.c_str());
    document.RemoveElement(CString("a"));
    document.EmptyElement(CString("b"));

    const int fd = fuzz_markup_document::scratch_file();
    if (fd >= 0 && ::ftruncate(fd, 0) == 0 &&
        ::pwrite(fd, data, size, 0) == static_cast<ssize_t>(size)) {
        const std::string path = "/proc/self/fd/" + std::to_string(fd);
        CSMarkup loaded;
        loaded.Load(path.c_str());
    }

    CByteArrayEx hex;
    hex.FromHexText(CString(bytes.c_str()));
    CString text;
    hex.ToHexText(text, 16, true);
    return 0;
}
