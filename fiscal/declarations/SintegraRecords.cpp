#include "fiscal/declarations/SintegraRecords.h"

#include "fiscal/declarations/SintegraLayouts.h"
#include "framework/routines/TextRoutines.h"

void TUtil::AddField(const QString &text, bool first)
{
    if (first)
        m_line = text;
    else
        m_line += text;
}

TRecordLayout::TRecordLayout(const QString &recordType) : m_recordType(recordType)
{
}

TRecordLayout::~TRecordLayout() = default;

void TRecordLayout::SetRecord(const QString &line)
{
    m_line = line;
}

// ---------------------------------------------------------------- TSintegraRecord

TSintegraRecord::TSintegraRecord(const fixedwidth::RecordLayout &layout, const QString &classType,
                                 const QStringList &notKept)
    : TRecordLayout(layout.name().left(2)), m_layout(layout), m_classType(classType), m_notKept(notKept)
{
    for (int i = 0; i < layout.fields().size(); ++i)
        m_fields.append(QString());
}

void TSintegraRecord::SetRecord(const QString &line)
{
    TRecordLayout::SetRecord(line);
    // Only columns 1-2 are compared: a 60M line given to the class of 60A is accepted.
    if (line.left(2).trimmed() != m_recordType)
        throw SintegraRecordError(QStringLiteral("Registro não é do tipo %1!").arg(m_classType));
    m_fields = m_layout.readTexts(line);
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_notKept.contains(m_layout.fields().at(i).name))
            m_fields[i].clear();
}

QString TSintegraRecord::GetRecord() const
{
    m_util.AddField(m_recordType, true);
    // The type is the first field of every table.
    for (int i = 1; i < m_fields.size(); ++i)
        if (!m_notKept.contains(m_layout.fields().at(i).name))
            m_util.AddField(m_fields.at(i), false);
    return m_util.Line();
}

QString TSintegraRecord::Field(const QString &name) const
{
    const auto &fields = m_layout.fields();
    for (int i = 0; i < fields.size(); ++i)
        if (fields.at(i).name == name)
            return m_fields.value(i);
    return {};
}

QDate TSintegraRecord::DateField(const QString &name, const QString &message) const
{
    const QString text = Field(name);
    if (text.size() != 8)
        return {};
    // A letter among the digits gets the record's own message, as an impossible date does.
    if (!IsAllDigits(text))
        throw SintegraRecordError(message);
    const QString ddmmyyyy = text.mid(6, 2) + text.mid(4, 2) + text.left(4);
    if (!IsDateDDMMYYYY(ddmmyyyy))
        throw SintegraRecordError(message);
    return QDate(text.left(4).toInt(), text.mid(4, 2).toInt(), text.mid(6, 2).toInt());
}

TSintegraDatedRecord::TSintegraDatedRecord(const fixedwidth::RecordLayout &layout, const QString &classType,
                                           const QString &dateMessage, const QStringList &notKept)
    : TSintegraRecord(layout, classType, notKept), m_dateMessage(dateMessage)
{
}

QDate TSintegraDatedRecord::DataEmissao() const
{
    return DateField(QStringLiteral("DATA"), m_dateMessage);
}

// ---------------------------------------------------------------- the sixteen records

namespace {
const QString kDataEmissao = QStringLiteral("Campo Data de Emissão com valor inválido");
const QString kDataEmissaoRecebimento = QStringLiteral("Campo Data de Emissão ou Recebimento com valor inválido");
} // namespace

TSintegraReg10::TSintegraReg10() : TSintegraRecord(sintegra::Layout10(), QStringLiteral("10")) {}

QDate TSintegraReg10::DataInicial() const
{
    return DateField(QStringLiteral("DATA_INICIAL"), QStringLiteral("Campo Data Inicial com valor inválido"));
}

QDate TSintegraReg10::DataFinal() const
{
    return DateField(QStringLiteral("DATA_FINAL"), QStringLiteral("Campo Data Final com valor inválido"));
}

TSintegraReg11::TSintegraReg11() : TSintegraRecord(sintegra::Layout11(), QStringLiteral("11")) {}

TSintegraReg50::TSintegraReg50()
    : TSintegraDocumentRecord(sintegra::Layout50(), QStringLiteral("50"), kDataEmissaoRecebimento)
{
}

TSintegraReg51::TSintegraReg51()
    : TSintegraDocumentRecord(sintegra::Layout51(), QStringLiteral("51"),
                              QStringLiteral("Campo Data de Emissão / Recebimento com valor inválido"))
{
}

// Two blanks before "com", as the system always wrote it.
TSintegraReg53::TSintegraReg53()
    : TSintegraDocumentRecord(sintegra::Layout53(), QStringLiteral("53"),
                              QStringLiteral("Campo Data de Emissão  com valor inválido"))
{
}

TSintegraReg54::TSintegraReg54() : TSintegraRecord(sintegra::Layout54(), QStringLiteral("54")) {}
TSintegraReg55::TSintegraReg55() : TSintegraRecord(sintegra::Layout55(), QStringLiteral("55")) {}

TSintegraReg60A::TSintegraReg60A() : TSintegraDatedRecord(sintegra::Layout60A(), QStringLiteral("60A"), kDataEmissao) {}

TSintegraReg60M::TSintegraReg60M() : TSintegraRecord(sintegra::Layout60M(), QStringLiteral("60M")) {}

TSintegraReg60R::TSintegraReg60R()
    : TSintegraRecord(sintegra::Layout60R(), QStringLiteral("60R"), {QStringLiteral("MES_ANO")})
{
}

void TSintegraReg60R::SetRecord(const QString &line)
{
    TSintegraRecord::SetRecord(line);
    m_ano = line.mid(5, 4).trimmed();
}

QString TSintegraReg60R::GetRecord() const
{
    // The year stands where the month and year stood.
    const QString line = TSintegraRecord::GetRecord();
    return line.left(3) + m_ano + line.mid(3);
}

TSintegraReg61::TSintegraReg61()
    : TSintegraDatedRecord(sintegra::Layout61(), QStringLiteral("61"), kDataEmissao, {QStringLiteral("BRANCO")})
{
}

TSintegraReg70::TSintegraReg70()
    : TSintegraDocumentRecord(sintegra::Layout70(), QStringLiteral("70"), kDataEmissaoRecebimento)
{
}

TSintegraReg71::TSintegraReg71() : TSintegraRecord(sintegra::Layout71(), QStringLiteral("71")) {}

TSintegraReg74::TSintegraReg74()
    : TSintegraRecord(sintegra::Layout74(), QStringLiteral("74"), {QStringLiteral("BRANCOS")})
{
}

TSintegraReg75::TSintegraReg75() : TSintegraRecord(sintegra::Layout75(), QStringLiteral("75")) {}

TSintegraReg90::TSintegraReg90()
    : TSintegraRecord(sintegra::Layout90(), QStringLiteral("90"), {QStringLiteral("DEMAIS_TOTAIS")})
{
}
