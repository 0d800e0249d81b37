/*
 * Turns a document's title, author, subject and keywords into the two forms a PDF carries them in:
 * entries of the information dictionary, written straight into the file, and an XMP packet,
 * returned as a string for the caller to store. Both functions read the same page::Info and
 * Conformance and skip those fields when empty, which is what keeps the two forms in step; a field
 * added to one belongs in the other too. Dictionary texts become UTF-16 in hex, XMP texts UTF-8
 * with markup escaped. No state is kept between calls.
 */
#include "pdf/DocumentInfo.h"

namespace mailsheet::pdf {

void writeTextString(PdfFile& file, const QString& text)
{
    // Two bytes per UTF-16 unit, high byte first, after the mark: U+7535 adds 75 35. A character
    // beyond U+FFFF is two units in a QString, and its surrogate pair comes out in the right order
    // as it stands. Empty text gives the mark alone.
    std::string bytes = "\xFE\xFF";
    bytes.reserve(2 + 2 * std::size_t(text.size()));
    for (const QChar c : text) {
        bytes += static_cast<char>(c.unicode() >> 8);
        bytes += static_cast<char>(c.unicode() & 0xFF);
    }
    file.hexString(bytes);
}

namespace {

void appendXmlText(std::string& xml, const QString& text)
{
    // Goes byte by byte, which is sound in UTF-8: the bytes of a multi-byte character are all 0x80
    // or above and match no case. Quotes stay as they are, so the result fits element content but
    // not an attribute value.
    for (const char c : text.toUtf8()) {
        switch (c) {
        case '&': xml += "&amp;"; break;
        case '<': xml += "&lt;"; break;
        case '>': xml += "&gt;"; break;
        default:
            // Control characters other than tab and line breaks are not XML.
            if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r')
                xml += c;
        }
    }
}

void appendAlternative(std::string& xml, const char* property, const QString& text)
{
    // An absent property rather than an empty one, as writeInfoEntries leaves out empty entries
    // too. The property name goes in unescaped, and its prefix must be declared on the
    // rdf:Description that is open at the time.
    if (text.isEmpty())
        return;
    xml += "<";
    xml += property;
    xml += "><rdf:Alt><rdf:li xml:lang=\"x-default\">";
    appendXmlText(xml, text);
    xml += "</rdf:li></rdf:Alt></";
    xml += property;
    xml += ">\n";
}

// PDF/A admits in metadata only the schemas it names and those the file
// describes: this describes PDF/UA's identification schema.
constexpr const char* kPdfUaExtensionSchema =
    "<rdf:Description rdf:about=\"\" xmlns:pdfaExtension=\"http://www.aiim.org/pdfa/ns/extension/\"\n"
    " xmlns:pdfaSchema=\"http://www.aiim.org/pdfa/ns/schema#\"\n"
    " xmlns:pdfaProperty=\"http://www.aiim.org/pdfa/ns/property#\">\n"
    "<pdfaExtension:schemas><rdf:Bag><rdf:li rdf:parseType=\"Resource\">\n"
    "<pdfaSchema:schema>PDF/UA Universal Accessibility Schema</pdfaSchema:schema>\n"
    "<pdfaSchema:namespaceURI>http://www.aiim.org/pdfua/ns/id/</pdfaSchema:namespaceURI>\n"
    "<pdfaSchema:prefix>pdfuaid</pdfaSchema:prefix>\n"
    "<pdfaSchema:property><rdf:Seq><rdf:li rdf:parseType=\"Resource\">\n"
    "<pdfaProperty:name>part</pdfaProperty:name>\n"
    "<pdfaProperty:valueType>Integer</pdfaProperty:valueType>\n"
    "<pdfaProperty:category>internal</pdfaProperty:category>\n"
    "<pdfaProperty:description>Indicates, which part of ISO 14289 standard is followed</pdfaProperty:description>\n"
    "</rdf:li></rdf:Seq></pdfaSchema:property>\n"
    "</rdf:li></rdf:Bag></pdfaExtension:schemas>\n"
    "</rdf:Description>\n";

} // namespace

void writeInfoEntries(PdfFile& file, const page::Info& info, const Conformance& conformance)
{
    // This is the file's own writer, so keys written here and strings written through the file
    // land in the order of the calls.
    ByteWriter& out = file.out();
    const std::pair<const char*, const QString*> entries[] = {
        {"/Title ", &info.title},
        {"/Author ", &info.author},
        {"/Subject ", &info.subject},
        {"/Keywords ", &info.keywords},
    };
    for (const auto& [key, value] : entries) {
        if (value->isEmpty())
            continue;
        out << key;
        writeTextString(file, *value);
        out << '\n';
    }
    out << "/Creator ";
    file.string(kProgramName) << "\n/Producer ";
    file.string(kProgramName) << '\n';
    if (conformance.pdfaPart == 1) {
        out << "/GTS_PDFA1Version ";
        file.string("PDF/A-1b") << '\n';
    }
}

std::string xmpMetadata(const page::Info& info, const Conformance& conformance)
{
    std::string xml;
    xml.reserve(4096);
    xml += "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
           "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n";
    if (conformance.pdfaPart != 0) {
        xml += "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">\n"
               "<pdfaid:part>";
        // A single digit, so this holds for parts up to 9: part 2 gives '2'.
        xml += char('0' + conformance.pdfaPart);
        xml += "</pdfaid:part>\n<pdfaid:conformance>";
        xml += conformance.pdfaLevel;
        xml += "</pdfaid:conformance>\n"
               "</rdf:Description>\n";
    }
    if (conformance.pdfua) {
        xml += "<rdf:Description rdf:about=\"\" xmlns:pdfuaid=\"http://www.aiim.org/pdfua/ns/id/\">\n"
               "<pdfuaid:part>1</pdfuaid:part>\n"
               "</rdf:Description>\n";
        if (conformance.pdfaPart != 0)
            xml += kPdfUaExtensionSchema;
    }
    // This element is opened whatever the fields hold, because dc:format is written in any case;
    // title, creator and description must come before it is closed.
    xml += "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
           "<dc:format>application/pdf</dc:format>\n";
    appendAlternative(xml, "dc:title", info.title);
    if (!info.author.isEmpty()) {
        // The creator is an ordered list in XMP, where title and description are language
        // alternatives. The author text goes in as one entry, even if it names several people.
        xml += "<dc:creator><rdf:Seq><rdf:li>";
        appendXmlText(xml, info.author);
        xml += "</rdf:li></rdf:Seq></dc:creator>\n";
    }
    appendAlternative(xml, "dc:description", info.subject);
    xml += "</rdf:Description>\n"
           "<rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n"
           "<pdf:Producer>";
    xml += kProgramName;
    xml += "</pdf:Producer>\n";
    if (!info.keywords.isEmpty()) {
        xml += "<pdf:Keywords>";
        appendXmlText(xml, info.keywords);
        xml += "</pdf:Keywords>\n";
    }
    xml += "</rdf:Description>\n"
           "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n"
           "<xmp:CreatorTool>";
    xml += kProgramName;
    xml += "</xmp:CreatorTool>\n"
           "</rdf:Description>\n"
           "</rdf:RDF>\n"
           "</x:xmpmeta>\n"
           "<?xpacket end=\"w\"?>";
    return xml;
}

} // namespace mailsheet::pdf
