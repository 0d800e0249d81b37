#include "boxes/TMemo.h"

#include "fitting/FittingFixture.h"

#include <gtest/gtest.h>

namespace mailsheet {
namespace {

using namespace fitting_test;

// Fund names and sales agencies as statements carry them, with half-width
// and full-width brackets, share classes and index numbers.
const char* const kValues[] = {
    "易方达中证海外中国互联网50交易型开放式指数证券投资基金联接基金",
    "华夏上证50交易型开放式指数证券投资基金",
    "南方中证500ETF联接A",
    "易方达沪深300ETF联接A",
    "嘉实沪深300指数(LOF)",
    "广发纳斯达克100指数(QDII)A",
    "华宝标普石油天然气上游股票(QDII-LOF)",
    "天弘余额宝货币市场基金",
    "招商中证白酒指数(LOF)A",
    "富国天惠精选成长混合(LOF)A",
    "易方达蓝筹精选混合型证券投资基金",
    "中欧医疗健康混合型证券投资基金C",
    "博时标普500交易型开放式指数证券投资基金联接基金(QDII)C",
    "工银瑞信全球精选股票型基金（QDII）",
    "汇添富中证主要消费ETF联接",
    "国投瑞银白银期货证券投资基金(LOF)",
    "华安黄金易ETF联接A",
    "中国工商银行股份有限公司",
    "中国建设银行股份有限公司",
    "中国邮政储蓄银行股份有限公司",
    "招商银行股份有限公司深圳分行",
    "上海浦东发展银行股份有限公司",
    "上海天天基金销售有限公司",
    "蚂蚁(杭州)基金销售有限公司",
    "蚂蚁（杭州）基金销售有限公司",
    "浙江同花顺基金销售有限公司",
    "北京肯特瑞基金销售有限公司",
    "腾安基金销售(深圳)有限公司",
    "诺亚正行(上海)基金销售投资顾问有限公司",
    "国泰君安证券股份有限公司",
    "直销柜台",
};

// Whatever the box makes of a value, each line that a cell prints (the single
// line, or lines 1 and 2) fits the printed text in the report's font, so
// nothing of it is cut on paper.
TEST(PrintedWidth, EveryPrintedLineFitsItsText)
{
    TMemo memo("Memo1", 77);
    for (const Cell& cell : kCells) {
        memo.setWidth(cell.boxPx);
        for (const char* value : kValues) {
            memo.clear();
            memo.add(gbk(value));
            const int printedLines = memo.count() == 1 ? 1 : 2;
            for (int n = 0; n < printedLines; ++n) {
                const std::string line = memo.line(n);
                EXPECT_LE(printedWidthPx(line), cell.printedPx)
                    << cell.name << " (box " << cell.boxPx << " px, text " << cell.printedPx
                    << " px): line " << n + 1 << " \"" << utf8(line) << "\" of \"" << value
                    << "\" prints " << printedWidthPx(line) << " px wide";
            }
        }
    }
}

} // namespace
} // namespace mailsheet
