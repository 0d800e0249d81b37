/*
 * Turns constant tables of bands, labels, rules and columns into the components of one statement
 * report, placed by fixed coordinates. build() creates the bands first and keeps them by name,
 * because each later step looks up its band there; then come the rules, the picture, the two
 * tables and the labels. Layout texts are UTF-8 in the source and pass through a per-thread cache
 * of code page 936 bytes, and label captions also get the web address and phone number from the
 * settings. The tables are constants that other code can read through accessors, so positions,
 * bound columns and printed headings have one source.
 */
#include "report/StatementLayout.h"

#include "fonts/Font.h"
#include "text/Cp936.h"

#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

namespace mailsheet::statement_layout {

namespace {


// Each role fixes family, size and weight together. Note is the only one set in yaHei(); the
// others use songTi(), and all share clWindowText.
enum class FontRole { Report, HeadingBold, CaptionBold11, Value11, Address12, TableTitle14, Title18, Note };

TFont font(FontRole role)
{
    // Every enumerator returns from inside the switch, so the return after it serves only a value
    // outside the enum, which gets the Report font. A new role without a case would end up there
    // too.
    switch (role) {
    case FontRole::Report: return {songTi(), 9, false, clWindowText};
    case FontRole::HeadingBold: return {songTi(), 9, true, clWindowText};
    case FontRole::CaptionBold11: return {songTi(), 11, true, clWindowText};
    case FontRole::Value11: return {songTi(), 11, false, clWindowText};
    case FontRole::Address12: return {songTi(), 12, false, clWindowText};
    case FontRole::TableTitle14: return {songTi(), 14, true, clWindowText};
    case FontRole::Title18: return {songTi(), 18, true, clWindowText};
    case FontRole::Note: return {yaHei(), 9, false, clWindowText};
    }
    return {songTi(), 9, false, clWindowText};
}

struct BandSpec {
    const char* name;
    // Chooses the call in build(): SubDetail makes a TQRSubDetail, which takes no type argument;
    // any other value makes a plain TQRBand of that type.
    TBandType type;
    int height;
};

// In print order; the two sub-detail bands keep their component order.
constexpr BandSpec kBands[] = {
    {"QRBand9", TBandType::PageHeader, 40},
    {"QRBand7", TBandType::Title, 157},
    {"QRBand4", TBandType::GroupHeader, 176},
    {"QRBand5", TBandType::SubDetail, 33},
    {"QRBand0", TBandType::GroupFooter, 17},
    {"QRBand1", TBandType::GroupHeader, 69},
    {"QRBand6", TBandType::SubDetail, 33},
    {"QRBand2", TBandType::GroupFooter, 29},
    {"QRBand8", TBandType::PageFooter, 327},
};

// The order in which the statement reads aloud (its tagged PDF): the title
// first, then the address block, the customer lines, the period and unit
// lines, the two tables, the closing note and the four page-footer notes,
// which read once, on the first page. Labels of one item read as one
// paragraph: a caption with its value, a note continued on the next line.
enum Item : int {
    // Counting starts at 1 and follows the reading order, so kBalances is 9 and kNote4 is 15. An
    // item inserted in the middle renumbers those after it, which is what keeps the order right.
    kTitle = 1,
    kZipCode,
    kAddress,
    kReceiver,
    kCustomerName,
    kFundAccount,
    kPeriod,
    kUnit,
    kBalances,
    kTransactions,
    kClosingNote,
    kNote1,
    kNote2,
    kNote3,
    kNote4,
};

using Role = page::Tag::Role;

// Labels outside the two table grids. "{web}" and "{phone}" stand for the
// statement settings.
struct LabelSpec {
    // Must be a name from kBands: build() looks it up with at(), which throws std::out_of_range
    // for any other.
    const char* band;
    const char* name;
    int left, top, width, height;
    // UTF-8, and it must be a string literal, because bytes() remembers the conversion by its
    // address.
    const char* caption;
    FontRole font;
    TAlignment alignment;
    bool autoSize;
    Role role;
    int item;
};

using enum TAlignment;

// Both titles are constants because each is used twice, as a label caption in kLabels and as the
// title of its TableSpec; the two uses can't drift apart.
constexpr const char* kBalanceTitle = "对账期内余额表";
constexpr const char* kTransactionTitle = "对账期内交易流水表";

// The "%s" in qrlblBillDate is not a settings mark, so it is still in the caption when build()
// returns. Captions such as "qrlblZipCode" likewise stand until a job sets its own.
constexpr LabelSpec kLabels[] = {
    // address block
    {"QRBand7", "qrlblZipCode", 60, 40, 97, 20, "qrlblZipCode", FontRole::Address12, Left, true, Role::Paragraph, kZipCode},
    {"QRBand7", "qrlblAddress", 60, 69, 97, 20, "qrlblAddress", FontRole::Address12, Left, true, Role::Paragraph, kAddress},
    {"QRBand7", "qrlblReceiver", 60, 98, 105, 20, "qrlblReceiver", FontRole::Address12, Left, true, Role::Paragraph, kReceiver},
    // balance header, above the heading row
    {"QRBand4", "qrlblBillTitle", 4, 20, 748, 25, "对账单标题", FontRole::Title18, Center, false, Role::Title, kTitle},
    {"QRBand4", "qrlblCustName", 16, 56, 81, 20, "客户名称：", FontRole::CaptionBold11, Right, true, Role::Paragraph, kCustomerName},
    {"QRBand4", "qrlblCustNameEx", 99, 56, 121, 20, "", FontRole::Value11, Left, true, Role::Paragraph, kCustomerName},
    {"QRBand4", "qrlblFundAcco", 16, 80, 81, 20, "基金账号：", FontRole::CaptionBold11, Left, true, Role::Paragraph, kFundAccount},
    {"QRBand4", "qrlblFundAcco1", 99, 80, 113, 20, "", FontRole::Value11, Left, true, Role::Paragraph, kFundAccount},
    {"QRBand4", "QRLabel1", 305, 97, 151, 20, kBalanceTitle, FontRole::TableTitle14, Center, false, Role::Caption, kBalances},
    {"QRBand4", "qrlblBillDate", 637, 117, 109, 13, "对账单起止日期：%s", FontRole::Report, Right, true, Role::Paragraph, kPeriod},
    {"QRBand4", "qrlblNetValueUnit", 649, 133, 97, 13, "基金净值单位：元", FontRole::Report, Right, true, Role::Paragraph, kUnit},
    // transaction header
    {"QRBand1", "qrlbl10", 4, 11, 748, 20, kTransactionTitle, FontRole::TableTitle14, Center, false, Role::Caption, kTransactions},
    // closing note
    {"QRBand2", "qrlbl21", 12, 11, 701, 13,
     "请您认真核对以上信息，若有疑问或异议，请及时与销售网点或我公司客户服务中心联系。", FontRole::Note, Left, false, Role::Paragraph, kClosingNote},
    // page footer notes
    {"QRBand8", "QRLabel11", 10, 192, 745, 13,
     "注：（1）如您需要了解每万份收益、七日年化收益率及账户收益情况，请登录我公司网站“网上交易”栏目进行查询。",
     FontRole::Note, Left, false, Role::Paragraph, kNote1},
    {"QRBand8", "QRLabel12", 33, 211, 722, 13,
     "（2）重要提示：为了确保您的收益，请在提交账户、交易等申请的两个交易日后，及时登录我公司网站{web}或拨打",
     FontRole::Note, Left, false, Role::Paragraph, kNote2},
    {"QRBand8", "QRLabel13", 63, 230, 692, 13,
     "我公司客服热线{phone}查询账户信息。您也可以到办理网点对申请确认情况进行查询。", FontRole::Note, Left, false, Role::Paragraph, kNote2},
    {"QRBand8", "QRLabel14", 33, 249, 722, 13,
     "（3）本对账单仅作为对账参考，不作为任何的权利凭证。您若发现对账单上所载信息存在任何错漏和疑问，请及时与我公司客服",
     FontRole::Note, Left, false, Role::Paragraph, kNote3},
    {"QRBand8", "QRLabel15", 63, 268, 692, 13, "中心{phone}联系。", FontRole::Note, Left, false, Role::Paragraph, kNote3},
    {"QRBand8", "QRLabel16", 33, 287, 722, 13,
     "（4）请您正确填写合适的邮寄地址，本公司对因账单邮寄过程中出现的纰漏不承担责任。", FontRole::Note, Left, false, Role::Paragraph, kNote4},
};

// The labels whose captions each job fills, with what a report of their
// losses calls them. A cut title only shortens a name the layout centres in
// its box; every other label's value is a figure.
struct JobLabelSpec {
    // Must equal a LabelSpec name exactly. A name that matches no label raises no error; the label
    // meant is then simply not marked as filled by the job.
    const char* name;
    const char* reportName;
    page::LossClass lossClass;
};

constexpr JobLabelSpec kJobLabels[] = {
    {"qrlblReceiver", "收件人", page::LossClass::Figure},
    {"qrlblAddress", "邮寄地址", page::LossClass::Figure},
    {"qrlblZipCode", "邮政编码", page::LossClass::Figure},
    {"qrlblCustNameEx", "客户名称", page::LossClass::Figure},
    {"qrlblFundAcco1", "基金账号", page::LossClass::Figure},
    {"qrlblBillTitle", "对账单标题", page::LossClass::Name},
    {"qrlblBillDate", "对账单起止日期", page::LossClass::Figure},
};

// Positions count from the band's top left corner. A top of -1, as in qrshp4, puts the rule one
// unit into the band above, over the lower edge of the last row's cells.
struct ShapeSpec {
    const char* band;
    const char* name;
    int left, top, width, height;
};

// The closing rules under the two tables.
constexpr ShapeSpec kRules[] = {
    {"QRBand0", "qrshp4", 11, -1, 735, 1},
    {"QRBand2", "qrshp3", 12, 0, 733, 1},
};

// Neighbouring cells overlap by one unit so that they share a border: the first spans 11 to 139
// and the second starts at 138. Changing a width therefore means moving every cell after it, and
// the last must still end at 746, where qrshp4 ends (11 + 735). Heading cells end at 149 + 27 =
// 176, the height of QRBand4. Row cells start at -1 and are 34 high in a band of 33, so rows
// overlap by one unit as well.
const TableSpec kBalanceTable{
    kBalanceTitle, "QRBand4", "QRBand5", 149, 27, 157, 13, clWindowText, -1, 34, 13,
    {{
        {"基金名称", "qrshp6", 11, 128, "qrlbl1", 13, 124, "qrshp16", 11, 128,
         {"qrdbe1", "QRDBText5", "QRDBText6"}, 13, 124, {8, 4, 17}, Center, "c_col3"},
        {"基金代码", "qrshp7", 138, 58, "qrlbl2", 140, 54, "qrs3", 138, 58,
         {"qrdbe2"}, 140, 54, {8}, Center, "c_col2"},
        {"期末份额(份)", "qrshp9", 195, 109, "qrlbl3", 198, 103, "qrs4", 195, 109,
         {"qrdbe3"}, 197, 105, {8}, Right, "c_col6"},
        {"未付收益", "qrshp12", 303, 86, "qrlbl4", 306, 80, "qrs5", 303, 86,
         {"qrdbe4"}, 305, 82, {8}, Right, "c_col17"},
        {"净值日期", "qrshp10", 388, 59, "qrlbl5", 391, 53, "qrs6", 388, 59,
         {"qrdbe5"}, 391, 53, {8}, Center, "c_col20"},
        {"单位净值", "qrshp8", 446, 58, "qrlbl6", 449, 53, "qrs2", 446, 58,
         {"qrdbe6"}, 449, 52, {8}, Right, "c_col10"},
        {"参考市值", "qrshp11", 503, 112, "qrlbl7", 506, 106, "qrshp17", 503, 112,
         {"qrdbe7"}, 506, 106, {8}, Right, "c_col12"},
        {"分红方式", "qrshp14", 614, 73, "qrlbl8", 617, 67, "qrshp15", 614, 73,
         {"qrdbe8"}, 617, 67, {8}, Center, "c_col5"},
        {"销售机构", "qrshp13", 686, 60, "qrlbl9", 688, 56, "qrs8", 686, 60,
         {"qrdbe9", "QRDBText1", "QRDBText2"}, 688, 56, {8, 4, 17}, Center, "c_col13"},
    }},
};

// Built by the same rule of one shared unit between columns, from 11 to 746. The heading cells end
// at 42 + 27 = 69, the height of QRBand1.
const TableSpec kTransactionTable{
    kTransactionTitle, "QRBand1", "QRBand6", 42, 27, 50, 13, clBlack, -1, 35, 14,
    {{
        {"基金名称", "qrs11", 11, 132, "qrlbl11", 14, 126, "qrshp18", 11, 132,
         {"qrdbe11", "QRDBText7", "QRDBText8"}, 13, 128, {8, 4, 17}, Center, "c_col11"},
        {"确认日期", "qrs18", 142, 59, "qrlbl12", 145, 53, "qrs19", 142, 59,
         {"qrdbe12"}, 144, 54, {8}, Center, "c_col7"},
        {"业务类型", "qrs17", 200, 82, "qrlbl13", 203, 76, "qrs20", 200, 82,
         {"qrdbe13"}, 203, 76, {8}, Center, "c_col9"},
        {"确认份额(份)", "qrs14", 281, 108, "qrlbl16", 284, 102, "qrs23", 281, 108,
         {"qrdbe16"}, 283, 104, {8}, Right, "c_col14"},
        {"确认金额", "qrs13", 388, 108, "qrlbl17", 390, 103, "qrs24", 388, 108,
         {"qrdbe17"}, 391, 102, {8}, Right, "c_col13"},
        {"手续费", "qrshp1", 495, 71, "qrlbl18", 498, 66, "qrshp2", 495, 71,
         {"qrdbe18"}, 498, 66, {8}, Right, "c_col15"},
        {"单位净值", "qrs15", 565, 59, "qrlbl15", 567, 55, "qrs22", 565, 59,
         {"qrdbe15"}, 567, 55, {8}, Right, "c_col16"},
        {"销售机构", "qrs12", 623, 64, "qrlbl19", 626, 59, "qrs25", 623, 64,
         {"qrdbe19", "QRDBText3", "QRDBText4"}, 626, 59, {8, 4, 18}, Center, "c_col17"},
        {"确认结果", "qrshp5", 686, 60, "qrlbl20", 689, 54, "qrshp19", 686, 60,
         {"qrdbe20"}, 688, 56, {8}, Center, "c_col28"},
    }},
};

// The layout's texts in code page 936. Each is converted once per thread:
// every statement's form is built anew and shows the same texts. Keyed by
// the address of the layout's own string literals, which never change.
const std::string& bytes(const char* utf8)
{
    // One map for each thread needs no lock. The key is the pointer, not the text: a buffer that
    // is reused for another text would get the first text's bytes back.
    thread_local std::unordered_map<const char*, std::string> converted;
    // A single lookup both finds an existing entry and makes an empty one for a new key; `added`
    // tells which, so the conversion runs only for a new key.
    auto [at, added] = converted.try_emplace(utf8);
    if (added)
        at->second = cp936::fromUnicode(QString::fromUtf8(utf8));
    // The reference stays good while the map grows, since rehashing an unordered_map does not move
    // its elements. It ends with the thread.
    return at->second;
}

// The settings texts are already code page 936 bytes, so they are put in after the caption is
// converted, not before. With the phone number 400-000-0000, "中心{phone}联系。" becomes
// "中心400-000-0000联系。".
std::string withSettings(const char* utf8, const StatementSettings& settings)
{
    // A copy, because the cached text must keep its marks for the next statement, which may come
    // with other settings.
    std::string text = bytes(utf8);
    const auto put = [&text](const std::string& mark, const std::string& value) {
        // The search goes on behind the inserted value, so a value that contains its own mark is
        // not expanded again and the loop ends.
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
            text.replace(at, mark.size(), value);
    };
    put("{web}", settings.firmWebAddress);
    put("{phone}", settings.servicePhone);
    return text;
}

TQRShape* addShape(TQRBand& band, const char* name, int left, int top, int width, int height, QRgb brush)
{
    auto* shape = band.add<TQRShape>(name, left, top, width, height);
    shape->brushColor = brush;
    return shape;
}

// Adds the cells of all columns first and the texts in a second pass, so in both bands the filled
// shapes come before the texts that lie on them. The title is not added here; it comes from
// kLabels.
void addTable(std::map<std::string, TQRBand*>& bands, const TableSpec& table, int item)
{
    // Counts from 0 in the order of table.columns. A heading and the data texts below it carry the
    // same number in their tags, which ties them together.
    int column = 0;
    // at() throws for a band that was not created, where operator[] would add a null pointer and
    // the reference would be made from it.
    TQRBand& header = *bands.at(table.headerBand);
    TQRBand& rows = *bands.at(table.rowBand);
    for (const ColumnSpec& c : table.columns) {
        addShape(header, c.headingCell, c.headingCellLeft, table.headingCellTop, c.headingCellWidth,
                 table.headingCellHeight, clSilver);
        addShape(rows, c.rowCell, c.rowCellLeft, table.rowCellTop, c.rowCellWidth, table.rowCellHeight, clWhite);
    }
    for (const ColumnSpec& c : table.columns) {
        auto* heading = header.add<TQRLabel>(c.headingText, c.headingTextLeft, table.headingTextTop,
                                             c.headingTextWidth, table.headingTextHeight);
        // Written out instead of taken from font(), whose roles all use clWindowText, while the
        // heading colour differs by table.
        heading->font = {songTi(), 9, true, table.headingColor};
        heading->alignment = Center;
        heading->color = clSilver;
        heading->caption = bytes(c.heading);
        heading->tag = {Role::HeaderCell, item, -1, column};
        // The lines of a fitted cell read as one cell.
        for (std::size_t i = 0; i < c.dataTexts.size() && c.dataTexts[i]; ++i) {
            // The loop stops at the first nullptr. {"qrdbe2"} gives one text at top 8. {"qrdbe1",
            // "QRDBText5", "QRDBText6"} gives three with the same left and width, at tops 8, 4 and
            // 17: the first for a single line, the others for two lines, where the upper one ends
            // at 4 + 13 = 17 and the lower one starts.
            auto* text = rows.add<TQRDBText>(c.dataTexts[i], c.dataTextLeft, c.dataTextTops[i], c.dataTextWidth,
                                             table.dataTextHeight);
            text->font = reportFont();
            text->alignment = c.alignment;
            text->reportName = bytes(c.heading);
            // The fitted cells hold names, fitted on purpose.
            text->lossClass = isFitted(c) ? page::LossClass::Name : page::LossClass::Figure;
            text->tag = {Role::DataCell, item, -1, column};
        }
        ++column;
    }
}

} // namespace

// Every text's font shares one list of each: copies cost no allocation, and
// the fonts recognise a list they have seen by its storage.
QStringList songTi()
{
    static const QStringList families{QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("AR PL UMing CN")};
    return families;
}

QStringList yaHei()
{
    static const QStringList families{QStringLiteral("微软雅黑"), QStringLiteral("Microsoft YaHei"),
                                      QStringLiteral("WenQuanYi Micro Hei")};
    return families;
}

void resolveFonts()
{
    for (const QStringList& families : {songTi(), yaHei()})
        for (const bool bold : {false, true}) {
            // The try is inside both loops, so a face that cannot be found does not keep the
            // remaining ones from being looked up.
            try {
                fonts::Font::get(families, 9, bold, fonts::Metrics::Linear);
            } catch (...) {
                // The report run asks again and fails with the reason.
            }
        }
}

TFont reportFont() { return font(FontRole::Report); }

// Slots without a name are nullptr, so the second slot is enough to tell three texts from one.
// addTable() uses the answer to class a cut value as a name or a figure.
bool isFitted(const ColumnSpec& column) { return column.dataTexts[1] != nullptr; }

const TableSpec& balanceTable() { return kBalanceTable; }
const TableSpec& transactionTable() { return kTransactionTable; }

void build(TQuickRep& report, const StatementSettings& settings)
{
    report.page = TPageSetup{};
    report.font = reportFont();

    // Serves only to find bands by name during this call; the pointers are those returned by
    // addBand().
    std::map<std::string, TQRBand*> bands;
    for (const BandSpec& b : kBands) {
        bands[b.name] = b.type == TBandType::SubDetail
                            ? report.addBand<TQRSubDetail>(b.name, b.height)
                            : report.addBand<TQRBand>(b.name, b.type, b.height);
    }
    // The cast is unchecked. It holds because kBands gives QRBand5 and QRBand6 the type SubDetail,
    // for which the loop above created a TQRSubDetail; a changed type there would make it
    // undefined behaviour.
    auto& balanceRows = static_cast<TQRSubDetail&>(*bands.at("QRBand5"));
    balanceRows.headerBand = bands.at("QRBand4");
    balanceRows.footerBand = bands.at("QRBand0");
    auto& transactionRows = static_cast<TQRSubDetail&>(*bands.at("QRBand6"));
    transactionRows.headerBand = bands.at("QRBand1");
    transactionRows.footerBand = bands.at("QRBand2");

    for (const ShapeSpec& s : kRules)
        addShape(*bands.at(s.band), s.name, s.left, s.top, s.width, s.height, clWhite);
    // Ends at 5 + 180 = 185, just above the first footer note at 192.
    bands.at("QRBand8")->add<TQRImage>("QRImage2", 514, 5, 180, 180);

    // The item is the one the table's title label has in kLabels, so title and cells belong to the
    // same item in the tags.
    addTable(bands, kBalanceTable, kBalances);
    addTable(bands, kTransactionTable, kTransactions);

    for (const LabelSpec& l : kLabels) {
        auto* label = bands.at(l.band)->add<TQRLabel>(l.name, l.left, l.top, l.width, l.height);
        // All captions take this way; one without a mark comes back as plain converted text.
        label->caption = withSettings(l.caption, settings);
        label->font = font(l.font);
        label->alignment = l.alignment;
        label->autoSize = l.autoSize;
        // The names are compared as string_view, by their characters; comparing the two pointers
        // would depend on whether equal literals share an address. Labels not listed keep the
        // defaults of TQRLabel for these three members.
        for (const JobLabelSpec& j : kJobLabels)
            if (std::string_view(j.name) == l.name) {
                label->captionFixed = false;
                label->reportName = bytes(j.reportName);
                label->lossClass = j.lossClass;
            }
        label->tag = {l.role, l.item};
    }
}

} // namespace mailsheet::statement_layout
