// Document texts and files of any bytes: parsing, walking, element edits, the file loader with
// its byte-order marks, and hexadecimal text into byte arrays.
#include "foundation/data/byte_array.h"
#include "foundation/system/smarkup.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    CMarkup markup;
    markup.SetDoc(bytes.c_str());
    while (markup.FindElem()) {
        markup.IntoElem();
    }
    while (markup.OutOfElem()) {
    }

    CSMarkup document;
    document.SetDoc(bytes.c_str());
    document.RemoveElement(CString("a"));
    document.EmptyElement(CString("b"));

    static const std::string path = "/tmp/fuzz_markup_document_" + std::to_string(::getpid()) + ".xml";
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
        CSMarkup loaded;
        loaded.Load(path.c_str());
        std::remove(path.c_str());
    }

    CByteArrayEx hex;
    hex.FromHexText(CString(bytes.c_str()));
    CString text;
    hex.ToHexText(text, 16, true);
    return 0;
}
