// The spreadsheet files in the process: what the writer makes the reader
// reads back cell for cell; sheets as other programs write them; and
// hostile files refused with a message, within bounded memory.
#include "lumi_data/xlsx_in.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "lumi_data/xlsx_out.h"
#include "platform/charset.h"

namespace lumi_data {
namespace {

using Part = std::pair<std::string, std::string>;

// A zip file of `parts`, deflated, as libzip writes it.
std::string zip_of(const std::vector<Part>& parts) {
  // mkstemp replaces the X's with a unique name, so tests running side by side do not share a
  // file. It also creates the file, which is why zip_open is told to truncate what it finds.
  char path[] = "/tmp/lumi-zip-XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  close(fd);
  int error = 0;
  zip_t* za = zip_open(path, ZIP_TRUNCATE, &error);
  EXPECT_NE(za, nullptr);
  for (const Part& p : parts) {
    // The 0 leaves the data with `parts`, and libzip reads it only in zip_close, so `parts` has to
    // stay alive and unchanged until then.
    zip_source_t* src = zip_source_buffer(za, p.second.data(), p.second.size(), 0);
    EXPECT_GE(zip_file_add(za, p.first.c_str(), src, ZIP_FL_OVERWRITE), 0);
  }
  EXPECT_EQ(zip_close(za), 0);
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  unlink(path);
  return bytes.str();
}

const char kNs[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Used both as the namespace of r:id and as the beginning of the relation types. The reader looks
// only at local names and at the end of a type, which is why some cases further down get by with
// "r" and "/worksheet".
const char kRelNs[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// A workbook of one sheet named "Data" with these parts' contents: the
// sheet's sheetData, the styles' numFmts and cellXfs, the shared strings.
std::string xlsx_of(const std::string& sheet_data, const std::string& styles = "",
                    const std::string& shared = "", const std::string& workbook_pr = "") {
  // The three relation targets below are written in three ways, relative, absolute and with "./",
  // and resolve() has to bring each to a path under xl/. The sheet "Other" points to rId9, which
  // no relation has, so every successful read of "Data" also shows that an entry not asked for may
  // be broken.
  std::string ns = std::string(" xmlns=\"") + kNs + "\" xmlns:r=\"" + kRelNs + "\"";
  return zip_of({
      {"_rels/.rels",
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" Type=\"" +
           std::string(kRelNs) + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
      {"xl/workbook.xml", "<workbook" + ns + ">" + workbook_pr +
                              "<sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/>"
                              "<sheet name=\"Other\" sheetId=\"2\" r:id=\"rId9\"/></sheets>"
                              "</workbook>"},
      {"xl/_rels/workbook.xml.rels",
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" Type=\"" +
           std::string(kRelNs) +
           "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
           "<Relationship Id=\"rId2\" Type=\"" +
           kRelNs +
           "/styles\" Target=\"/xl/styles.xml\"/>"
           "<Relationship Id=\"rId3\" Type=\"" +
           kRelNs + "/sharedStrings\" Target=\"./sharedStrings.xml\"/></Relationships>"},
      {"xl/styles.xml", "<styleSheet" + ns + ">" + styles + "</styleSheet>"},
      {"xl/sharedStrings.xml", "<sst" + ns + ">" + shared + "</sst>"},
      {"xl/worksheets/sheet1.xml",
       "<worksheet" + ns + "><sheetData>" + sheet_data + "</sheetData></worksheet>"},
  });
}

// A failed conversion is reported as a test failure together with the input, and whatever was
// converted is still returned for the comparison.
std::string utf8(const std::string& sjis) {
  std::string u;
  EXPECT_TRUE(platform::cp932_to_utf8(sjis, u)) << sjis;
  return u;
}

std::string sjis(const std::string& u) {
  std::string s;
  EXPECT_TRUE(platform::utf8_to_cp932(u, s)) << u;
  return s;
}

// The rows as "line: a|b|c" lines.
std::string shown(const SheetRows& r) {
  // A missing cell shows as nothing between two bars, so "1||x" has three fields. Problems follow
  // after all rows, marked with "!" instead of ":", their messages turned into UTF-8 to compare
  // with the literals here.
  std::string s;
  for (const CsvRow& row : r.rows) {
    s += std::to_string(row.line) + ":";
    for (size_t i = 0; i < row.fields.size(); ++i) s += (i ? "|" : "") + row.fields[i];
    s += "\n";
  }
  for (const Problem& p : r.cells) s += std::to_string(p.line) + "! " + utf8(p.why) + "\n";
  return s;
}

TEST(XlsxFile, WhatTheExportWritesReadsBackCellForCell) {
  store::Image img;
  img.set_name(3, sjis("海物語"));
  // The leading blank, the half-width kana, the quotes and the comma all have to come back
  // unchanged, with no quoting left over from CSV habits.
  img.set_name(5, sjis(" ｶﾞﾝﾀﾞﾑ \"5\", 拳"));
  // A name without any value: it gets no row in the long sheet but a column in the wide one.
  img.set_name(9, sjis("名前だけ"));
  img.set_value(0, 3, 250);
  // A value of 0 is written as 定休 and reads back as that text, not as a number.
  img.set_value(0, 5, 0);
  // Nothing is set for day 1, so the long sheet skips 1995-01-02, while the wide sheet keeps the
  // day as a row with four empty fields.
  img.set_value(2, 3, 32767);
  img.set_value(2, 1, 1000);
  // Reported in the notes as the pair of day 2 and machine 7, and without a name or a valid value
  // the machine gets no column either.
  img.set_value(2, 7, -5);  // no value lumi writes: left out
  ExportRange range{0, 100, MachineSet().set(), Encoding::utf8, true};
  std::string xlsx;
  ExportNotes notes;
  ASSERT_TRUE(export_xlsx(img, range, xlsx, &notes));
  EXPECT_TRUE(is_zip(xlsx));
  EXPECT_EQ(notes.impossible, (std::vector<std::pair<uint32_t, int>>{{2, 7}}));
  EXPECT_FALSE(notes.lossy);

  SheetRows rows;
  // The empty name picks the first sheet, which is the long one.
  ASSERT_TRUE(read_sheet(xlsx, "", rows));
  EXPECT_EQ(rows.sheet, "long");
  EXPECT_EQ(shown(rows),
            "1:date|machine|name|odds\n"
            "2:1995-01-01|3|海物語|250\n"
            "3:1995-01-01|5| ｶﾞﾝﾀﾞﾑ \"5\", 拳|定休\n"
            "4:1995-01-03|1||1000\n"
            "5:1995-01-03|3|海物語|32767\n");
  ASSERT_TRUE(read_sheet(xlsx, "wide", rows));
  // Machines with a name or a value, from the first day with a value to
  // the last.
  EXPECT_EQ(shown(rows),
            "1:date|1|3 海物語|5  ｶﾞﾝﾀﾞﾑ \"5\", 拳|9 名前だけ\n"
            "2:1995-01-01||250|定休|\n"
            "3:1995-01-02||||\n"
            "4:1995-01-03|1000|32767||\n");
  // The message quotes the name asked for and lists the sheets there are, in workbook order.
  platform::Status s = read_sheet(xlsx, "Sheet1", rows);
  EXPECT_FALSE(s);
  EXPECT_EQ(utf8(s.message()), "シート'Sheet1'がありません（あるのは 'long'、'wide'）");

  // Every machine in the wide sheet when they were asked for.
  range.only_used = false;
  ASSERT_TRUE(export_xlsx(img, range, xlsx));
  ASSERT_TRUE(read_sheet(xlsx, "wide", rows));
  // One date column and 66 machines, beginning with machine 0, which the sheet of used machines
  // leaves out.
  EXPECT_EQ(rows.rows[0].fields.size(), 67u);
  EXPECT_EQ(rows.rows[0].fields[1], "0");
}

TEST(XlsxFile, CellsAsOtherProgramsWriteThem) {
  // The seven xf of cellXfs are the styles s="0" to s="6". The xf in cellStyleXfs must not count,
  // or every index would be off by one. Nor may the numFmt inside dxfs replace format 164 by "0",
  // or B3 would show 46387 instead of a date. In format 167 the d and y stand inside quotes and in
  // 168 the E is an exponent, so neither is a date.
  const std::string styles =
      "<numFmts><numFmt numFmtId=\"164\" formatCode=\"yyyy/m/d\"/>"
      "<numFmt numFmtId=\"165\" "
      "formatCode=\"[$-411]ggge&quot;年&quot;m&quot;月&quot;d&quot;日&quot;\"/>"
      "<numFmt numFmtId=\"166\" formatCode=\"[h]:mm\"/>"
      "<numFmt numFmtId=\"167\" formatCode=\"&quot;day&quot;0\"/>"
      "<numFmt numFmtId=\"168\" formatCode=\"0.00E+00\"/></numFmts>"
      "<cellStyleXfs><xf numFmtId=\"14\"/></cellStyleXfs>"
      "<dxfs><dxf><numFmt numFmtId=\"164\" formatCode=\"0\"/></dxf></dxfs>"
      "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/>"
      "<xf numFmtId=\"165\"/><xf numFmtId=\"166\"/><xf numFmtId=\"167\"/><xf numFmtId=\"168\"/>"
      "</cellXfs>";
  // A phonetic run (furigana) is no part of the text; rich text runs are.
  const std::string shared =
      "<si><t>date</t></si><si><t>北斗</t><rPh sb=\"0\" eb=\"2\"><t>ホクト</t></rPh></si>"
      "<si><r><t>海</t></r><r><t xml:space=\"preserve\">物語 </t></r></si>";
  // Row 2 is absent and C1 is a gap, which the expected text shows as a jump in line numbers and
  // an empty field. Several cells have no r and take the next column. In B5 the fraction .75 is
  // 18:00:00, while the midnight in C5 is dropped. D5 has a date style but no value and stays
  // empty. Row 6 holds only problem cells and row 7 none at all, so neither appears among the
  // rows.
  const std::string data =
      "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
      "<c r=\"D1\" t=\"s\"><v>2</v></c></row>"
      "<row r=\"3\"><c r=\"A3\" s=\"1\"><v>46387</v></c><c s=\"2\"><v>46387.0</v></c>"
      "<c s=\"3\"><v>46387</v></c><c s=\"4\"><v>0.5</v></c></row>"
      "<row r=\"4\"><c r=\"A4\" s=\"5\"><v>46387</v></c><c r=\"B4\" s=\"6\"><v>2.5E2</v></c>"
      "<c r=\"C4\"><v>0.1</v></c><c r=\"D4\" t=\"str\"><f>A1</f><v>x</v></c></row>"
      "<row r=\"5\"><c r=\"A5\" t=\"inlineStr\"><is><t>in</t><rPh><t>no</t></rPh></is></c>"
      "<c r=\"B5\" s=\"1\"><v>46387.75</v></c><c r=\"C5\" t=\"d\"><v>2026-12-01T00:00:00</v></c>"
      "<c r=\"D5\" s=\"1\"/></row>"
      "<row r=\"6\"><c r=\"A6\" t=\"b\"><v>1</v></c><c r=\"B6\" t=\"e\"><v>#DIV/0!</v></c>"
      "<c r=\"C6\"><f>1+1</f></c></row>"
      "<row r=\"7\"></row>";
  SheetRows rows;
  ASSERT_TRUE(read_sheet(xlsx_of(data, styles, shared), "", rows));
  EXPECT_EQ(rows.sheet, "Data");
  EXPECT_EQ(
      shown(rows),
      "1:date|北斗||海物語 \n"
      "3:2026-12-31|2026-12-31|2026-12-31|0.5\n"
      "4:46387|250|0.1|x\n"
      "5:in|2026-12-31 18:00:00|2026-12-01|\n"
      "6! セル A6 は真偽値（TRUE）です。数値か文字にしてください\n"
      "6! セル B6 はエラー値（'#DIV/0!'）です\n"
      "6! セル C6 の式に計算した値がありません（表計算ソフトで開いて保存し直してください）\n");

  // Dates counted from 1904 (old Mac Excel), and a sheet of prefixed names.
  ASSERT_TRUE(read_sheet(
      xlsx_of("<row><c s=\"1\"><v>44925</v></c></row>", styles, "", "<workbookPr date1904=\"1\"/>"),
      "", rows));
  EXPECT_EQ(shown(rows), "1:2026-12-31\n");
}

// `what` labels the case in a failure's trace. An empty `because` is found in every message, so
// such a case only checks that the file is refused.
struct Hostile {
  const char* what;
  std::string bytes;
  const char* because;  // part of the message
};

TEST(XlsxFile, HostileFilesAreRefusedWithinBounds) {
  // Limits low enough for small files to reach; part_bytes keeps its default, so the other parts
  // never run into it.
  SheetLimits small;
  small.sheet_bytes = 1 << 20;
  small.cells = 1000;
  small.cell_bytes = 100;
  small.shared_bytes = 4000;
  small.text_bytes = 5000;
  // Each entity from b to j holds ten of the one before, starting from ten letters in a. Fully
  // expanded, &j; would be 10^10 bytes.
  std::string laughs = "<!DOCTYPE sst [<!ENTITY a \"aaaaaaaaaa\">";
  for (char c = 'b'; c <= 'j'; ++c) {
    std::string prev(1, static_cast<char>(c - 1));
    laughs += std::string("<!ENTITY ") + c + " \"";
    for (int i = 0; i < 10; ++i) laughs += "&" + prev + ";";
    laughs += "\">";
  }
  laughs += "]><sst><si><t>&j;</t></si></sst>";
  // 3 MiB of blanks deflate to very little. The size the archive declares is already above the 1
  // MiB of sheet_bytes, so stream() refuses the part before the check for long cells could see any
  // of it.
  std::string bomb =
      "<row r=\"1\"><c t=\"inlineStr\"><is><t>" + std::string(3 << 20, ' ') + "</t></is></c></row>";
  std::string many;
  for (int i = 1; i <= 2000; ++i)
    many += "<row r=\"" + std::to_string(i) + "\"><c><v>1</v></c></row>";
  std::string booleans = "<row>";
  // The loop makes 10001 cells, one more than kMaxProblems allows and still fewer than the 16384
  // columns of a sheet. Booleans go to problem() and not to cell(), so the limit of 1000 cells
  // does not end the read first.
  for (int i = 0; i <= 10000; ++i) booleans += "<c t=\"b\"><v>1</v></c>";
  booleans += "</row>";
  std::string shared_copies = "<row r=\"1\">";
  // The string is stored once, well within shared_bytes, but 200 copies of 90 bytes make 18000
  // bytes of text against the 5000 allowed.
  for (int i = 0; i < 200; ++i) shared_copies += "<c t=\"s\"><v>0</v></c>";
  shared_copies += "</row>";
  std::string good = xlsx_of("<row r=\"1\"><c><v>1</v></c></row>");
  std::string huge_size = good;  // every entry claims 4 GiB once uncompressed
  // This is the signature of a central directory entry, which has its uncompressed size 24 bytes
  // in, low byte first. The local headers keep the true sizes, so the two no longer agree; whether
  // libzip or stream() objects is left open.
  for (size_t at = 0; (at = huge_size.find("PK\x01\x02", at)) != std::string::npos; at += 4)
    huge_size.replace(at + 24, 4, "\xF0\xFF\xFF\xFF");
  // Some cases depend on where the reader gives up. The empty input opens as an archive without
  // parts, so its message is that of a missing workbook. XFD1 is a valid position, but filling the
  // row up to it takes 16384 fields against 1000 allowed, while XFE1 is past the last column. The
  // files without _rels/.rels are found by the customary workbook path.
  const Hostile cases[] = {
      {"no zip", "PK\x03\x04 not really", "zip ファイルとして読めません"},
      {"empty", "", "表計算ファイル（.xlsx、.ods）ではありません"},
      {"a zip of something else", zip_of({{"readme.txt", "hello"}}),
       "表計算ファイル（.xlsx、.ods）ではありません"},
      {"a cut zip", good.substr(0, good.size() / 2), "zip ファイルとして読めません"},
      {"huge declared sizes", huge_size, ""},
      {"zip bomb", xlsx_of(bomb), "展開すると大きすぎます"},
      {"a cell far out", xlsx_of("<row r=\"1\"><c r=\"XFD1\"><v>1</v></c></row>"),
       "セルが多すぎます"},
      {"past the last column", xlsx_of("<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>"),
       "セルの位置が正しくありません"},
      {"too many rows", xlsx_of(many), "が多すぎます"},
      {"a shared string copied too often",
       xlsx_of(shared_copies, "", "<si><t>" + std::string(90, 'x') + "</t></si>"),
       "文字（バイト）が多すぎます"},
      {"too many booleans", xlsx_of(booleans),
       "取り込めないセル（真偽値、エラー値など）が 10000 個を超えます"},
      {"a long cell",
       xlsx_of("<row><c t=\"inlineStr\"><is><t>" + std::string(101, 'x') + "</t></is></c></row>"),
       "長すぎるセル"},
      {"a string past the table", xlsx_of("<row><c t=\"s\"><v>5</v></c></row>"),
       "共有文字列の番号が範囲外"},
      {"rows backwards", xlsx_of("<row r=\"2\"/><row r=\"1\"/>"), "行番号が正しくありません"},
      {"cells backwards", xlsx_of("<row><c r=\"B1\"><v>1</v></c><c r=\"A1\"><v>1</v></c></row>"),
       "セルの位置が正しくありません"},
      {"broken XML", xlsx_of("<row><c><v>1</v></row>"), "XML として読めません"},
      {"no sheet part",
       zip_of({{"xl/workbook.xml",
                "<workbook><sheets><sheet name=\"a\" r:id=\"x\" "
                "xmlns:r=\"r\"/></sheets></workbook>"}}),
       "シート'a'の中身がありません"},
      {"no sheets", zip_of({{"xl/workbook.xml", "<workbook/>"}}), "シートがありません"},
  };
  for (const Hostile& h : cases) {
    SCOPED_TRACE(h.what);
    SheetRows rows;
    platform::Status s = read_sheet(h.bytes, "", rows, small);
    EXPECT_FALSE(s);
    // Comparing part of the message makes sure that the file was refused for the expected reason
    // and not by some other check on the way.
    EXPECT_NE(utf8(s.message()).find(h.because), std::string::npos) << utf8(s.message());
  }
  // Entities, internal or external, never expand: no part may have a DTD.
  for (const std::string& dtd :
       {laughs, std::string("<!DOCTYPE sst [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
                            "<sst><si><t>&e;</t></si></sst>")}) {
    SheetRows rows;
    // The shared strings are parsed before the sheet, so the message names xl/t.xml. The parser
    // stops at the DOCTYPE itself, so neither the nested entities nor the file: reference is ever
    // followed.
    std::string shared_with_dtd = zip_of({
        {"xl/workbook.xml",
         "<workbook xmlns:r=\"r\"><sheets><sheet name=\"a\" r:id=\"s\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships><Relationship Id=\"s\" Type=\"/worksheet\" Target=\"s.xml\"/>"
         "<Relationship Id=\"t\" Type=\"/sharedStrings\" Target=\"t.xml\"/></Relationships>"},
        {"xl/s.xml",
         "<worksheet><sheetData><row><c t=\"s\"><v>0</v></c></row></sheetData></worksheet>"},
        {"xl/t.xml", dtd},
    });
    platform::Status s = read_sheet(shared_with_dtd, "", rows, small);
    EXPECT_FALSE(s);
    EXPECT_NE(utf8(s.message()).find("xl/t.xml に DTD があります"), std::string::npos)
        << utf8(s.message());
  }
}

// An OpenDocument sheet: repeated cells and rows (a million empty ones
// only counted), paragraphs, spaces, comments left out, dates, booleans.
TEST(OdsFile, CellsAndRepeats) {
  // Puts a sheet named "First" with the single cell "no" in front of `table`, so a read by name
  // also shows that no row of a neighbouring sheet slips in.
  auto ods = [](const std::string& table) {
    return zip_of({
        {"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
        {"content.xml",
         "<office:document-content "
         "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
         "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
         "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body>"
         "<office:spreadsheet><table:table table:name=\"First\"><table:table-row>"
         "<table:table-cell office:value-type=\"string\"><text:p>no</text:p></table:table-cell>"
         "</table:table-row></table:table>" +
             table + "</office:spreadsheet></office:body></office:document-content>"},
    });
  };
  const std::string table =
      "<table:table table:name=\"二枚目\">"
      "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>date</text:p>"
      "</table:table-cell><table:table-cell table:number-columns-repeated=\"2\" "
      "office:value-type=\"float\" office:value=\"7\"><text:p>7</text:p></table:table-cell>"
      "<table:table-cell table:number-columns-repeated=\"16000\"/></table:table-row>"
      "<table:table-row table:number-rows-repeated=\"2\"><table:table-cell "
      "office:value-type=\"date\" office:date-value=\"2026-12-01T00:00:00\"><text:p>x</text:p>"
      "</table:table-cell><table:table-cell/><table:table-cell office:value-type=\"string\">"
      "<text:p>a<text:s text:c=\"2\"/>b</text:p><text:p>c</text:p><office:annotation><text:p>"
      "note</text:p></office:annotation></table:table-cell></table:table-row>"
      "<table:table-row table:number-rows-repeated=\"1048570\"><table:table-cell "
      "table:number-columns-repeated=\"1024\"/></table:table-row>"
      "<table:table-row><table:table-cell office:value-type=\"boolean\" "
      "office:boolean-value=\"false\"/></table:table-row></table:table>";
  SheetRows rows;
  ASSERT_TRUE(read_sheet(ods(table), "二枚目", rows));
  EXPECT_EQ(shown(rows),
            "1:date|7|7\n"
            "2:2026-12-01||a  b\nc\n"
            "3:2026-12-01||a  b\nc\n"
            "1048574! セル A1048574 は真偽値（FALSE）です。数値か文字にしてください\n");
  ASSERT_TRUE(read_sheet(ods(table), "", rows));
  EXPECT_EQ(shown(rows), "1:no\n");
  // Repeated rows with something in them are filled in, within the limits.
  SheetLimits small;
  // One value repeated over 999999999 rows has to be refused once the cells pass 1000, long before
  // the rows are all built.
  small.cells = 1000;
  platform::Status s = read_sheet(
      ods("<table:table table:name=\"b\"><table:table-row table:number-rows-repeated=\"999999999\">"
          "<table:table-cell office:value-type=\"float\" office:value=\"1\"/></table:table-row>"
          "</table:table>"),
      "b", rows, small);
  EXPECT_FALSE(s);
  EXPECT_NE(utf8(s.message()).find("が多すぎます"), std::string::npos) << utf8(s.message());
  // With nothing added the file holds just "First", which is then the only name the message can
  // offer.
  s = read_sheet(ods(""), "c", rows);
  EXPECT_EQ(utf8(s.message()), "シート'c'がありません（あるのは 'First'）");
}

}  // namespace
}  // namespace lumi_data
