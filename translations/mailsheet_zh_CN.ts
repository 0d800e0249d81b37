<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>mailsheet::PreviewWindow</name>
    <message>
        <source>Print Preview</source>
        <translation>打印预览</translation>
    </message>
    <message>
        <source>First page</source>
        <translation>第一页</translation>
    </message>
    <message>
        <source>Previous page</source>
        <translation>上一页</translation>
    </message>
    <message>
        <source>Next page</source>
        <translation>下一页</translation>
    </message>
    <message>
        <source>Last page</source>
        <translation>最后一页</translation>
    </message>
    <message>
        <source>Zoom in</source>
        <translation>放大</translation>
    </message>
    <message>
        <source>Zoom out</source>
        <translation>缩小</translation>
    </message>
    <message>
        <source>Fit width</source>
        <translation>适合宽度</translation>
    </message>
    <message>
        <source>Printer setup</source>
        <translation>打印设置</translation>
    </message>
    <message>
        <source>Print</source>
        <translation>打印</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Load</source>
        <translation>打开</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>of %1</source>
        <translation>共 %1 页</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Save as PDF</source>
        <translation>另存为 PDF</translation>
    </message>
    <message>
        <source>PDF files (*.pdf)</source>
        <translation>PDF 文件 (*.pdf)</translation>
    </message>
    <message>
        <source>%1 already exists.
Do you want to replace it?</source>
        <translation>%1 已存在。
要替换它吗？</translation>
    </message>
    <message>
        <source>Open a saved PDF</source>
        <translation>打开已保存的 PDF</translation>
    </message>
    <message>
        <source>The values the statement prints cut; choose one to show its page</source>
        <translation>对账单上被截断的值；选择一项以显示其所在页</translation>
    </message>
    <message>
        <source>1 value cut</source>
        <translation>1 个值被截断</translation>
    </message>
    <message>
        <source>%1 values cut</source>
        <translation>%1 个值被截断</translation>
    </message>
    <message>
        <source>&quot;%1&quot;</source>
        <translation>“%1”</translation>
    </message>
    <message>
        <source>Page %1: no header record, line 0 %2 read in its place</source>
        <translation>第 %1 页：没有表头记录，以第 0 行 %2 代替</translation>
    </message>
    <message>
        <source>%1 row %2</source>
        <translation>%1 第 %2 行</translation>
    </message>
    <message>
        <source>nothing</source>
        <translation>空白</translation>
    </message>
    <message>
        <source>Page %1: %2 %3 prints %4</source>
        <translation>第 %1 页：%2 %3 印为 %4</translation>
    </message>
</context>
<context>
    <name>mailsheet::PrintProgress</name>
    <message>
        <source>Sending the document to %1</source>
        <translation>正在将文档发送到 %1</translation>
    </message>
    <message>
        <source>Waiting for %1 (job %2)</source>
        <translation>正在等待 %1（作业 %2）</translation>
    </message>
    <message>
        <source>%1 is printing (job %2)</source>
        <translation>%1 正在打印（作业 %2）</translation>
    </message>
    <message>
        <source>Printing progress</source>
        <translation>打印进度</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>The printer is stopped.</source>
        <translation>打印机已停止。</translation>
    </message>
    <message>
        <source>The job is held.</source>
        <translation>作业已被挂起。</translation>
    </message>
    <message>
        <source>The print server says: %1</source>
        <translation>打印服务器消息：%1</translation>
    </message>
</context>
</TS>
