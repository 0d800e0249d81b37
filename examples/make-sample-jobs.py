#!/usr/bin/env python3
"""Writes the sample job files in code page 936, as a launching program does:
fields in double quotes joined by commas, CR LF line ends. Names are made up."""

def record(fields):
    return ",".join('"%s"' % f for f in fields)

def header():
    f = [""] * 35
    f[0], f[1], f[2] = "1", "JJJYDZD", "20261130"
    f[3] = "张三丰"                                     # 4 addressee
    f[4] = "广东省深圳市福田区福华一路88号中心商务大厦16楼"  # 5 postal address
    f[5] = "518048"                                     # 6 postcode
    f[6] = "张三丰"                                     # 7 customer name
    f[8] = "110101197001011234"
    f[9] = "F00012345678"                               # 10 fund account
    f[33] = "明远基金管理有限公司客户对账单"               # 34 statement title
    f[34] = "END"
    return f

def balance(code, name, dividend, shares, nav, value, agency, income, nav_date):
    f = [""] * 20
    f[0], f[1], f[2], f[3] = "2", code, name, "F00012345678"
    f[4], f[5], f[6], f[7], f[8] = dividend, shares, "0.00", "156", "A"
    f[9], f[11], f[12], f[16], f[19] = nav, value, agency, income, nav_date
    return f

def transaction(date, kind, name, amount, shares, fee, nav, agency, result):
    f = [""] * 28
    f[0], f[1], f[2], f[3] = "3", "F00012345678", "T0001", "110022"
    f[6], f[8], f[10], f[12], f[13] = date, kind, name, amount, shares
    f[14], f[15], f[16], f[27] = fee, nav, agency, result
    return f

BALANCES = [
    balance("110022", "明远消费行业股票", "红利再投资", "12345.67", "3.2150", "39691.33",
            "华信银行股份有限公司", "0.00", "20261130"),
    balance("161725", "明远中证白酒指数(LOF)A", "现金分红", "8000.00", "1.0120", "8096.00",
            "直销", "0.00", "20261130"),
    balance("000001", "明远成长混合", "红利再投资", "5000.00", "1.1280", "5640.00",
            "上海天天向上基金销售有限公司", "0.00", "20261130"),
    balance("006327", "明远中证海外中国互联网50交易型开放式指数证券投资基金联接基金", "现金分红",
            "20000.00", "1.4561", "29122.00", "远山(杭州)基金销售有限公司", "12.35", "20261130"),
    balance("000198", "明远余额宝货币市场基金", "红利再投资", "1234.56", "1.0000", "1234.56",
            "直销", "3.21", "20261130"),
]

TRANSACTIONS = [
    transaction("20261103", "申购", "明远消费行业股票", "10000.00", "3101.26", "15.00", "3.2198",
                "华信银行股份有限公司", "成功"),
    transaction("20261110", "赎回", "明远成长混合", "1128.00", "1000.00", "5.64", "1.1280",
                "上海天天向上基金销售有限公司", "成功"),
    transaction("20261118", "定期定额申购", "明远中证海外中国互联网50交易型开放式指数证券投资基金联接基金",
                "1000.00", "686.77", "1.50", "1.4539", "远山(杭州)基金销售有限公司", "成功"),
    transaction("20261125", "红利发放", "明远余额宝货币市场基金", "3.21", "3.21", "0.00", "1.0000",
                "直销", "成功"),
]

def job(mode):
    lines = ["JJJYDZD", mode, "2026年11月01日", "2026年11月30日", record(header())]
    # Launching programs interleave the two record types; each keeps its order.
    for i in range(max(len(BALANCES), len(TRANSACTIONS))):
        if i < len(BALANCES):
            lines.append(record(BALANCES[i]))
        if i < len(TRANSACTIONS):
            lines.append(record(TRANSACTIONS[i]))
    return ("\r\n".join(lines) + "\r\n").encode("cp936")

if __name__ == "__main__":
    import os
    here = os.path.dirname(os.path.abspath(__file__))
    for name, mode in (("statement.job", "0"), ("statement-preview.job", "1")):
        with open(os.path.join(here, name), "wb") as out:
            out.write(job(mode))
