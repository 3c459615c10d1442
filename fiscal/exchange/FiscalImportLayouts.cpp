// The record tables of the exchange import file (importlayout::), one per record type.

#include "fiscal/exchange/FiscalImportParts.h"

using namespace fiscalimport;

namespace importlayout {

// The reader takes every field as text (RecordLayout::readTexts) and converts what it uses, so
// the kinds below only document the columns; fillers stand for the columns nobody reads.
const RecordLayout &Header()
{
    // Columns are given as a 1-based start and a width: DATA_INICIAL takes columns 73-80, and
    // DATA_FINAL starts right after it, at 81.
    static const RecordLayout l(QStringLiteral("cabeçalho"), {
        {"NAO_LIDO", 1, 12, Kind::Text},
        {"SISTEMA", 13, 60, Kind::Text},
        {"DATA_INICIAL", 73, 8, Kind::Date, "ddMMyyyy"},
        {"DATA_FINAL", 81, 8, Kind::Date, "ddMMyyyy"},
        {"EXPORTADOR", 89, 60, Kind::Text},
    });
    // A function-local static is built on the first call (thread-safely, by the language) and the
    // same object is returned every time after that. Line::field relies on this, because it caches
    // fields by the layout's address.
    return l;
}

const RecordLayout &Branch()
{
    // EMPRESA covers columns 3-7 and FILIAL covers 8-12, the same columns FILIAL takes in the
    // document and reduction tables.
    static const RecordLayout l(QStringLiteral("00"), {
        {"TIPO", 1, 2, Kind::Digits},
        {"EMPRESA", 3, 5, Kind::Digits},
        {"FILIAL", 8, 5, Kind::Digits},
        {"EMPRESA_NOME", 13, 60, Kind::Text},
        {"FILIAL_NOME", 73, 60, Kind::Text},
    });
    return l;
}

const RecordLayout &Participant()
{
    // CNPJ takes columns 68-81. The participants' code reads a CPF from the last eleven of those
    // fourteen (number.mid(3, 11)), so the one field carries both.
    static const RecordLayout l(QStringLiteral("01"), {
        {"TIPO", 1, 2, Kind::Digits},
        {"FILLER1", 3, 5, Kind::Text},
        {"NOME", 8, 60, Kind::Text},
        {"CNPJ", 68, 14, Kind::Digits},
        {"IE", 82, 15, Kind::Text},
        {"ENDERECO", 97, 60, Kind::Text},
        {"NUMERO", 157, 6, Kind::Text},
        {"BAIRRO", 163, 60, Kind::Text},
        {"FILLER2", 223, 6, Kind::Text},
        {"CEP", 229, 8, Kind::Text},
        {"TELEFONE", 237, 14, Kind::Text},
        {"TIPO_PESSOA", 251, 1, Kind::Text},
        {"CONTRIBUINTE", 252, 1, Kind::Text},
        {"UF", 253, 2, Kind::Text},
        {"CODIGO", 255, 10, Kind::Digits},
        {"FILLER3", 265, 1, Kind::Text},
        {"IBGE", 266, 10, Kind::Digits},
        {"MUNICIPIO", 276, 60, Kind::Text},
    });
    return l;
}

const RecordLayout &Document()
{
    // Records 02 to 07 and 10 share this table. The CFOP is split into its first digit (column 52)
    // and the three after it (53-55).
    static const RecordLayout l(QStringLiteral("02-07,10"), {
        {"TIPO", 1, 2, Kind::Digits},
        {"FILLER1", 3, 5, Kind::Text},
        {"FILIAL", 8, 5, Kind::Digits},
        {"CNPJ", 13, 14, Kind::Digits},
        {"EMISSAO", 27, 8, Kind::Date, "ddMMyyyy"},
        {"ENTRADA_SAIDA", 35, 8, Kind::Date, "ddMMyyyy"},
        {"SERIE", 43, 3, Kind::Text},
        {"NOTA", 46, 6, Kind::Digits},
        {"CFOP1", 52, 1, Kind::Digits},
        {"CFOP3", 53, 3, Kind::Digits},
        {"SITUACAO", 56, 1, Kind::Text},
        {"MOVIMENTO", 57, 1, Kind::Text},
        {"BASE", 58, 14, Kind::Amount},
        {"VALOR_IMPOSTO", 72, 14, Kind::Amount},
        {"ALIQUOTA", 86, 4, Kind::Amount},
        {"ISENTAS", 90, 14, Kind::Amount},
        {"OUTRAS", 104, 14, Kind::Amount},
        {"TVA", 118, 4, Kind::Amount},
        {"ICMS_RETIDO", 122, 14, Kind::Amount},
        {"OBSERVACAO", 136, 50, Kind::Text},
        {"CODIGO", 186, 10, Kind::Digits},
        {"TIPO_DOCUMENTO", 196, 1, Kind::Text},
        {"ESPECIE", 197, 3, Kind::Text},
        {"NUMERO", 200, 10, Kind::Digits},
    });
    return l;
}

const RecordLayout &DocumentOverlay()
{
    // A second view of the same lines, whose fields overlap the first table's. CUSTO at 118-122
    // lies over TVA (118-121) and the first column of ICMS_RETIDO, CUSTO_04 at 136-140 over the
    // start of OBSERVACAO, and TIPO_NOTA at 197-198 over ESPECIE.
    static const RecordLayout l(QStringLiteral("02-07,10"), {
        {"FILLER1", 1, 117, Kind::Text},
        {"CUSTO", 118, 5, Kind::Digits},            // every record but "04"
        {"FILLER2", 123, 13, Kind::Text},
        {"CUSTO_04", 136, 5, Kind::Digits},         // record "04"
        {"FILLER3", 141, 10, Kind::Text},
        {"TIPO_DOCUMENTO_04", 151, 1, Kind::Text},  // record "04"
        {"FILLER4", 152, 45, Kind::Text},
        {"TIPO_NOTA", 197, 2, Kind::Text},          // record "07"
        {"SITUACAO_SERVICO", 199, 1, Kind::Text},   // record "07"
    });
    return l;
}

const RecordLayout &Cargo()
{
    // Past column 196, CNPJ_CARGA (197-210) lies over the document table's ESPECIE and NUMERO
    // columns, so a 10 line has a different meaning under each table.
    static const RecordLayout l(QStringLiteral("10"), {
        {"FILLER1", 1, 196, Kind::Text},
        {"CNPJ_CARGA", 197, 14, Kind::Digits},
        {"CODIGO_CARGA", 211, 10, Kind::Digits},
        {"SERIE_CARGA", 221, 3, Kind::Text},
        {"NOTA_CARGA", 224, 10, Kind::Digits},
        {"EMISSAO_CARGA", 234, 8, Kind::Date, "ddMMyyyy"},
        {"VALOR_CARGA", 242, 14, Kind::Amount},
    });
    return l;
}

const RecordLayout &Reduction()
{
    // FILIAL (8-12) and DATA (27-34) sit in the same columns that FILIAL and EMISSAO take in the
    // document table. GRANDE_TOTAL is sixteen columns wide, two more than the other amounts.
    static const RecordLayout l(QStringLiteral("08"), {
        {"TIPO", 1, 2, Kind::Digits},
        {"FILLER1", 3, 5, Kind::Text},
        {"FILIAL", 8, 5, Kind::Digits},
        {"FILLER2", 13, 14, Kind::Text},
        {"DATA", 27, 8, Kind::Date, "ddMMyyyy"},
        {"SERIE", 35, 20, Kind::Text},
        {"NUMERO_ECF", 55, 3, Kind::Digits},
        {"CUPOM_INICIAL", 58, 6, Kind::Digits},
        {"CUPOM_FINAL", 64, 6, Kind::Digits},
        {"CONTADOR_Z", 70, 6, Kind::Digits},
        {"GRANDE_TOTAL", 76, 16, Kind::Amount},
        {"NAO_USADO", 92, 14, Kind::Amount},
        {"DESCRICAO", 106, 60, Kind::Text},
    });
    return l;
}

const RecordLayout &ReductionLine()
{
    static const RecordLayout l(QStringLiteral("09"), {
        {"TIPO", 1, 2, Kind::Digits},
        {"FILLER1", 3, 5, Kind::Text},
        {"FILIAL", 8, 5, Kind::Digits},
        {"FILLER2", 13, 14, Kind::Text},
        {"DATA", 27, 8, Kind::Date, "ddMMyyyy"},
        {"SERIE", 35, 20, Kind::Text},
        {"CODIGO", 55, 4, Kind::Text},
        {"BASE", 59, 14, Kind::Amount},
        {"VALOR", 73, 14, Kind::Amount},
    });
    return l;
}

// Only the layout's address is kept, so the layout must outlive the Line; the static tables above
// do. A line at least as long as the layout is kept whole, extra columns included.
Line::Line(const RecordLayout &layout, const QString &text) : m_layout(&layout)
{
    // A short line reads its missing columns as blanks, so that a cut amount is no number
    // rather than a smaller one.
    m_text = text.size() >= layout.length() ? text : text.leftJustified(layout.length(), u' ');
}

// The pointer is cached by layout and literal address, so a repeated l["CNPJ"] costs one hash
// look-up. An unknown name throws SysError naming the field and the table.
const fixedwidth::Field &Line::field(const char *name) const
{
    // The fields are named by literals: each name's field is found once per layout and thread
    // (and again should the name at that address be another).
    thread_local QHash<std::pair<const void *, const void *>, const fixedwidth::Field *> found;
    const auto key = std::make_pair(static_cast<const void *>(m_layout), static_cast<const void *>(name));
    auto it = found.constFind(key);
    if (it == found.constEnd() || (*it)->name != QLatin1StringView(name)) {
        const fixedwidth::Field *f = m_layout->field(QString::fromLatin1(name));
        if (!f)
            throw SysError(QStringLiteral("Campo %1 não existe no registro %2").arg(QString::fromLatin1(name), m_layout->name()));
        it = found.insert(key, f);
    }
    return **it;
}

QString Line::raw(const char *field) const
{
    const fixedwidth::Field &f = this->field(field);
    // Columns are 1-based, so CNPJ (start 68, width 14) is mid(67, 14): columns 68-81, with their
    // blanks kept.
    return m_text.mid(f.start - 1, f.width);
}

QString Line::operator[](const char *field) const
{
    const fixedwidth::Field &f = this->field(field);
    // This is the same slice with leading and trailing blanks cut, so "  0012 " reads "0012". A
    // column the padded line lacked reads as an empty string.
    return QStringView(m_text).mid(f.start - 1, f.width).trimmed().toString();
}

} // namespace importlayout
