#pragma once
// TUtil, TRecordLayout, TSintegraReg10 ... TSintegraReg90: the reader's records of a SINTEGRA
// file. Each class cuts its fields from its table of SintegraLayouts.h with the tolerant read
// (trimmed texts; a short line gives short or empty fields), so that a line from outside never
// crashes the reader: what the importer converts is checked there, field by field.
//
//   TSintegraReg50 r;
//   r.SetRecord(line);              // SilentAbortMessage "Registro não é do tipo 50!" when not a 50
//   r.CNPJ(); r.DataEmissao();      // the date raises the record's own message when invalid

#include "framework/routines/Errors.h"

#include <QDate>
#include <QString>
#include <QStringList>

namespace fixedwidth {
class RecordLayout;
}

// A silent abort that carries the message the caller shows or lists (the record's message
// about a field, the wrong record type).
class SintegraRecordError : public SysError
{
public:
    using SysError::SysError;
};

// The line under construction of GetRecord.
class TUtil
{
public:
    // With first set the text replaces the line, else it is appended.
    void AddField(const QString &text, bool first);
    QString Line() const { return m_line; }

private:
    QString m_line;
};

class TRecordLayout
{
public:
    explicit TRecordLayout(const QString &recordType);
    virtual ~TRecordLayout();

    // The base keeps the raw line.
    virtual void SetRecord(const QString &line);
    // The record type followed by every kept field as stored (trimmed, not filled).
    virtual QString GetRecord() const = 0;

    QString RecordType() const { return m_recordType; }
    QString RawLine() const { return m_line; }
    // The line of the file the record came from (1 for the first; 0 when not from a file).
    int LineNumber = 0;

protected:
    QString m_recordType;
    QString m_line;
    mutable TUtil m_util;
};

// The common part of the sixteen classes: the fields of one table, cut by name.
class TSintegraRecord : public TRecordLayout
{
public:
    // classType names the class in the wrong-type message ("60A"); notKept are fields of the
    // table the record does not hold (cut to empty).
    TSintegraRecord(const fixedwidth::RecordLayout &layout, const QString &classType,
                    const QStringList &notKept = {});

    // Raises SintegraRecordError "Registro não é do tipo <type>!" when columns 1-2, trimmed,
    // are not the record's type; otherwise cuts every field.
    void SetRecord(const QString &line) override;
    QString GetRecord() const override;

    // A field by its name in the table (trimmed); empty when the table has none.
    QString Field(const QString &name) const;
    const fixedwidth::RecordLayout &Layout() const { return m_layout; }
    // The type as the messages name it ("50", "60A").
    QString TypeName() const { return m_classType; }

protected:
    // A date field: null when the trimmed text is not 8 characters long; the message as a
    // SintegraRecordError when it holds a non-digit or is no real date.
    QDate DateField(const QString &name, const QString &message) const;

private:
    const fixedwidth::RecordLayout &m_layout;
    QString m_classType;
    QStringList m_notKept;
    QStringList m_fields;
};

// A record with a date of issue or receipt in its field DATA (50, 51, 53, 60A, 61, 70); each type
// has its own message for a date that is no date.
class TSintegraDatedRecord : public TSintegraRecord
{
public:
    QDate DataEmissao() const;

protected:
    TSintegraDatedRecord(const fixedwidth::RecordLayout &layout, const QString &classType, const QString &dateMessage,
                         const QStringList &notKept = {});

private:
    QString m_dateMessage;
};

// The records of one document's tax line (50, 51, 53, 70): the other party, the document's series,
// number and CFOP, and its date.
class TSintegraDocumentRecord : public TSintegraDatedRecord
{
public:
    QString CNPJ() const { return Field(QStringLiteral("CNPJ")); }
    QString IE() const { return Field(QStringLiteral("IE")); }
    QString UF() const { return Field(QStringLiteral("UF")); }
    QString Serie() const { return Field(QStringLiteral("SERIE")); }
    QString Numero() const { return Field(QStringLiteral("NUMERO")); }
    QString CFOP() const { return Field(QStringLiteral("CFOP")); }

protected:
    using TSintegraDatedRecord::TSintegraDatedRecord;
};

class TSintegraReg10 : public TSintegraRecord
{
public:
    TSintegraReg10();
    QString CNPJ() const { return Field(QStringLiteral("CNPJ")); }
    QString IE() const { return Field(QStringLiteral("IE")); }
    QString RazaoSocial() const { return Field(QStringLiteral("RAZAO_SOCIAL")); }
    QString Municipio() const { return Field(QStringLiteral("MUNICIPIO")); }
    QString UF() const { return Field(QStringLiteral("UF")); }
    QString Fax() const { return Field(QStringLiteral("FAX")); }
    QString Convenio() const { return Field(QStringLiteral("CONVENIO")); }
    QString Natureza() const { return Field(QStringLiteral("NATUREZA")); }
    QString Finalidade() const { return Field(QStringLiteral("FINALIDADE")); }
    QDate DataInicial() const;
    QDate DataFinal() const;
};

class TSintegraReg11 : public TSintegraRecord
{
public:
    TSintegraReg11();
};

class TSintegraReg50 : public TSintegraDocumentRecord
{
public:
    TSintegraReg50();
    QString Data() const { return Field(QStringLiteral("DATA")); }
    QString Modelo() const { return Field(QStringLiteral("MODELO")); }
    QString Emitente() const { return Field(QStringLiteral("EMITENTE")); }
    QString ValorTotal() const { return Field(QStringLiteral("VALOR_TOTAL")); }
    QString BaseICMS() const { return Field(QStringLiteral("BASE_ICMS")); }
    QString ValorICMS() const { return Field(QStringLiteral("VALOR_ICMS")); }
    QString Isenta() const { return Field(QStringLiteral("ISENTA")); }
    QString Outras() const { return Field(QStringLiteral("OUTRAS")); }
    QString Aliquota() const { return Field(QStringLiteral("ALIQUOTA")); }
    QString Situacao() const { return Field(QStringLiteral("SITUACAO")); }
};

class TSintegraReg51 : public TSintegraDocumentRecord
{
public:
    TSintegraReg51();
    QString ValorIPI() const { return Field(QStringLiteral("VALOR_IPI")); }
    QString IsentaIPI() const { return Field(QStringLiteral("ISENTA_IPI")); }
    QString OutrasIPI() const { return Field(QStringLiteral("OUTRAS_IPI")); }
};

class TSintegraReg53 : public TSintegraDocumentRecord
{
public:
    TSintegraReg53();
    QString Modelo() const { return Field(QStringLiteral("MODELO")); }
    QString BaseST() const { return Field(QStringLiteral("BASE_ST")); }
    QString ICMSRetido() const { return Field(QStringLiteral("ICMS_RETIDO")); }
    QString Despesas() const { return Field(QStringLiteral("DESPESAS")); }
};

class TSintegraReg54 : public TSintegraRecord
{
public:
    TSintegraReg54();
};

class TSintegraReg55 : public TSintegraRecord
{
public:
    TSintegraReg55();
};

class TSintegraReg60A : public TSintegraDatedRecord
{
public:
    TSintegraReg60A();
    QString Serie() const { return Field(QStringLiteral("SERIE")); }
    QString Valor() const { return Field(QStringLiteral("VALOR")); }
};

class TSintegraReg60M : public TSintegraRecord
{
public:
    TSintegraReg60M();
};

// Keeps of the month and year (columns 4-9) the year alone (columns 6-9).
class TSintegraReg60R : public TSintegraRecord
{
public:
    TSintegraReg60R();
    void SetRecord(const QString &line) override;
    QString GetRecord() const override;
    QString AnoMes() const { return m_ano; }

private:
    QString m_ano;
};

class TSintegraReg61 : public TSintegraDatedRecord
{
public:
    TSintegraReg61();
    QString NumeroInicial() const { return Field(QStringLiteral("NUMERO_INICIAL")); }
    QString Isenta() const { return Field(QStringLiteral("ISENTA")); }
    QString Outras() const { return Field(QStringLiteral("OUTRAS")); }
};

class TSintegraReg70 : public TSintegraDocumentRecord
{
public:
    TSintegraReg70();
    QString Modelo() const { return Field(QStringLiteral("MODELO")); }
    QString BaseICMS() const { return Field(QStringLiteral("BASE_ICMS")); }
    QString ValorICMS() const { return Field(QStringLiteral("VALOR_ICMS")); }
    QString Isenta() const { return Field(QStringLiteral("ISENTA")); }
    QString Outras() const { return Field(QStringLiteral("OUTRAS")); }
};

class TSintegraReg71 : public TSintegraRecord
{
public:
    TSintegraReg71();
};

class TSintegraReg74 : public TSintegraRecord
{
public:
    TSintegraReg74();
};

class TSintegraReg75 : public TSintegraRecord
{
public:
    TSintegraReg75();
};

// Keeps the first pair of type and count and column 126.
class TSintegraReg90 : public TSintegraRecord
{
public:
    TSintegraReg90();
};
