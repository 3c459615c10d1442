// The exchange import's participants ("01"): persons found or created, with their municipalities.

#include "fiscal/exchange/FiscalImportParts.h"

using namespace fiscalimport;

// Accepts an empty or all-zero number, a valid CNPJ, or a valid CPF taken from the last eleven of
// the fourteen columns: "00012345678909" is checked as CPF "12345678909". Anything else records a
// problem keyed by the line number and the number, and returns false.
bool FiscalImport::CheckCpfCnpj(const QString &number, const QString &name)
{
    const QString digits = OnlyDigits(number);
    if ((digits == number && intOf(digits) <= 0) || ValidaCNPJ(number) || ValidaCPF(number.mid(3, 11)))
        return true;
    AddLineProblem(QString::number(m_lineNumber) + number,
                   QStringLiteral("CPF/CNPJ inválido [%1] %2!").arg(number.mid(3, 11), name));
    return false;
}

// Returns 0 for a number that is neither a valid CNPJ nor a valid CPF. The cache key joins a CNPJ
// with its code and a CPF with 0, so a CPF ignores the code. A CNPJ with code 0 matches any stored
// re_cnpj_id, while a nonzero code must match it.
int FiscalImport::FindPerson(const QString &number, qint64 code)
{
    const bool cnpj = ValidaCNPJ(number);
    if (!cnpj && !ValidaCPF(number.mid(3, 11)))
        return 0;
    const QString key = number + u'|' + QString::number(cnpj ? code : 0);
    if (const auto it = m_persons.constFind(key); it != m_persons.constEnd() && it.value() > 0)
        return it.value();
    db::Statement *q = nullptr;
    if (cnpj) {
        q = code != 0 ? &st().findCnpjCode : &st().findCnpj;
        q->bind(QStringLiteral("n"), number);
        if (code != 0)
            q->bind(QStringLiteral("c"), code);
    } else {
        q = &st().findCpf;
        q->bind(QStringLiteral("n"), number.mid(3, 11));
    }
    q->bind(QStringLiteral("e"), empresa);
    const int id = entry::FirstInt(*q);
    if (id > 0)
        m_persons.insert(key, id);   // a person found exists before and after any roll-back
    return id;
}

// Returns 0 when there is neither an IBGE code nor a name. It looks up by IBGE code, then by name
// alone (the state is not compared), and last creates a row. The cache key is the IBGE code
// (1234567 gives "1234567") or, without one, the upper-cased state and the name as given ("ba",
// "Salvador" gives "BA|Salvador").
int FiscalImport::FindOrCreateMunicipio(qint64 ibge, const QString &uf, const QString &name)
{
    if (ibge <= 0 && name.isEmpty())
        return 0;
    const QString key = ibge > 0 ? QString::number(ibge) : uf.toUpper() + u'|' + name;
    if (const int id = m_municipios.value(key))
        return id;
    int id = 0;
    if (ibge > 0) {
        st().muniByIbge.bind(QStringLiteral("c"), ibge);
        id = entry::FirstInt(st().muniByIbge);
    }
    if (id == 0) {
        // A blank name is looked up, and later created, as the placeholder description, so a
        // nameless municipality without an IBGE match resolves to the first row with that
        // placeholder.
        st().muniByName.bind(QStringLiteral("n"), name.isEmpty() ? QStringLiteral("<<MUNICIPIO SEM DESCRICAO>>") : name);
        id = entry::FirstInt(st().muniByName);
    }
    if (id == 0) {
        // A state the register does not hold cannot have a municipality.
        const QString u = uf.toUpper();
        if (!m_ufs.contains(u)) {
            st().ufExists.bind(QStringLiteral("u"), u);
            // A state of other than two letters is refused without a query. A refused state is not
            // remembered, so it is checked again on its next use.
            if (u.size() != 2 || entry::FirstInt(st().ufExists) == 0)
                return 0;
            m_ufs.insert(u);
        }
        // The generator gives the key: a highest-id-plus-one would collide with another user's run.
        db::ProcedureCall &ins = st().insertMunicipio;
        ins.clear();
        ins.set(QStringLiteral("PID_MUNICIPIO"), 0);
        ins.set(QStringLiteral("PID_UF"), u);
        ins.set(QStringLiteral("PMU_DESCRICAO"), name.isEmpty() ? QStringLiteral("<<MUNICIPIO SEM DESCRICAO>>") : name);
        ins.set(QStringLiteral("PDT_UPDATE"), QDateTime::currentDateTime());
        ins.set(QStringLiteral("PID_USUARIO"), usuario);
        // The IBGE code goes in only when it fits in 32 bits; a larger one is written as null.
        ins.set(QStringLiteral("PMU_CODIGO_IBGE"), ibge > 0 && ibge <= INT32_MAX ? db::Value(ibge) : db::Value());
        noteWrite();
        ins.execute();
        id = ins.output(QStringLiteral("RID_MUNICIPIO")).toInt32();
        // The registered undo drops the cached id. Once it runs, a later line looks the
        // municipality up again rather than reusing the id of a row that may have been undone.
        undoLater([this, key] { m_municipios.remove(key); });
    }
    m_municipios.insert(key, id);
    return id;
}

// ---------------------------------------------------------------- participants ("01")

void FiscalImport::ImportParticipantLine(const QString &text)
{
    // Only "01" lines are handled; any other line returns without recording a problem.
    if (!text.startsWith(QStringLiteral("01")))
        return;
    const Line l(importlayout::Participant(), text);
    const QString number = l["CNPJ"];
    const QString tipo = l["TIPO_PESSOA"], contribuinte = l["CONTRIBUINTE"], uf = l["UF"], ibgeText = l["IBGE"];
    // These checks record problems keyed by the number and the offending value, then carry on;
    // none of them stops the line here.
    if (tipo != u'0' && tipo != u'1' && tipo != u'2')
        AddLineProblem(number + tipo, QStringLiteral("Tipo Cliente/Fornecedor inválido! CNPJ/CPF:%1[Tipo:%2]").arg(number, tipo));
    if (!contribuinte.isEmpty() && contribuinte != u'N' && contribuinte != u'S')
        AddLineProblem(number + tipo, QStringLiteral("Situação Contribuíção inválida ! CNPJ/CPF:%1").arg(number));
    if (uf.isEmpty())
        AddLineProblem(number + uf, QStringLiteral("UF inválida ! CNPJ/CPF:%1").arg(number));
    if (ibgeText.isEmpty())
        AddLineProblem(number + ibgeText, QStringLiteral("Código do municipio inválido ! CNPJ/CPF:%1").arg(number));
    const QString nome = l["NOME"];
    // The result is not used: an invalid number records its problem, and the line goes on to the
    // checks below.
    CheckCpfCnpj(number, nome);
    // A number with no digit at all, such as a blank field, stops the whole run. An all-zero one
    // such as "00000000000000" only skips the line and writes nothing.
    if (OnlyDigits(number).isEmpty())
        throw ImportRunError(QStringLiteral("Registro 01, campo CNPJ/CPF: [%1] não é um número").arg(number));
    if (intOf(OnlyDigits(number)) == 0)
        return;

    // The register keeps fifty characters of a municipality's name; a longer one is not cut.
    if (l["MUNICIPIO"].size() > 50) {
        AddLineProblem(QString::number(m_lineNumber) + QStringLiteral("Municipio"),
                       QStringLiteral("Nome do município maior que 50 caracteres [%1] CNPJ [%2]!").arg(l["MUNICIPIO"], number));
        return;
    }
    // A non-numeric IBGE field reads as 0 here, so the municipality is then sought by name.
    const int municipio = FindOrCreateMunicipio(intOf(ibgeText), uf, l["MUNICIPIO"]);
    if (municipio == 0) {
        AddLineProblem(QString::number(m_lineNumber) + ibgeText,
                       QStringLiteral("UF ou Código do municipio inválido [%1] UF [%2] CNPJ [%3]!").arg(ibgeText, uf, number));
        return;
    }
    // A line already refused is taken back whole: nothing more to write for it.
    if (m_lineProblem)
        return;

    const qint64 code = intOf(l["CODIGO"]);
    // The file's complement, CEP and telephone replace the stored ones only when they hold a
    // digit other than 0: a telephone with its area code ("7133334444") or an eleven-digit mobile
    // is a telephone, however far past a 32-bit integer its digits read.
    auto fileValue = [](const QString &digits, const QString &value) -> std::optional<QString> {
        // "0000000000" gives nullopt and keeps the stored value, while "7133334444" gives the
        // telephone. The complement keeps only the digits of NUMERO ("12A" becomes "12"), and the
        // CEP is written as the file has it once its digits pass.
        const bool any = std::any_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit() && c != u'0'; });
        return any ? std::optional<QString>(value) : std::nullopt;
    };
    const QString numeroDigits = OnlyDigits(l["NUMERO"]), cep = l["CEP"], fone = OnlyDigits(l["TELEFONE"]);
    const auto complemento = fileValue(numeroDigits, numeroDigits);
    const auto cepValue = fileValue(OnlyDigits(cep), cep);
    const auto foneValue = fileValue(fone, fone);
    // A blank contributor flag is written as "S".
    const QString taxpayer = contribuinte.isEmpty() ? QStringLiteral("S") : contribuinte;
    const QDateTime now = QDateTime::currentDateTime();

    const int pessoa = FindPerson(number, code);
    m_contribuintes.remove(pessoa);   // the file may change its contributor flag
    if (pessoa > 0) {
        db::Statement &r = st().personRow;
        r.bind(QStringLiteral("e"), empresa);
        r.bind(QStringLiteral("p"), pessoa);
        r.open();
        // Values are read by position in the select's order: regime, complement, CEP, telephone,
        // CGC, CPF, state registration.
        r.next();
        // What the file does not replace is written back as stored, nulls included.
        const db::Value regime = r.value(0), compl0 = r.value(1), cep0 = r.value(2), fone0 = r.value(3),
                        cgc = r.value(4), cpf = r.value(5), ie = r.value(6);
        r.close();
        auto orStored = [](const std::optional<QString> &file, const db::Value &stored) {
            return file ? db::Value(*file) : stored;
        };
        db::ProcedureCall &u = st().updatePerson;
        u.clear();
        u.set(QStringLiteral("PID_EMPRESA"), empresa);
        u.set(QStringLiteral("PID_REPRESENTANTE"), pessoa);
        u.set(QStringLiteral("PID_MUNICIPIO"), municipio);
        // Regime, CGC, CPF and state registration always go back as stored. Name, address,
        // district, type, contributor flag and municipality always come from the file.
        u.set(QStringLiteral("PID_REGIME"), regime);
        u.set(QStringLiteral("PRE_RAZAO_SOCIAL"), nome);
        u.set(QStringLiteral("PRE_ENDERECO"), l["ENDERECO"]);
        u.set(QStringLiteral("PRE_BAIRRO"), l["BAIRRO"]);
        u.set(QStringLiteral("PRE_COMPLEMENTO"), orStored(complemento, compl0));
        u.set(QStringLiteral("PRE_CEP"), orStored(cepValue, cep0));
        u.set(QStringLiteral("PRE_TELEFONE"), orStored(foneValue, fone0));
        u.set(QStringLiteral("PRE_TIPO"), tipo);
        u.set(QStringLiteral("PRE_CGC"), cgc);
        u.set(QStringLiteral("PRE_CPF"), cpf);
        u.set(QStringLiteral("PID_USUARIO"), usuario);
        u.set(QStringLiteral("PDT_UPDATE"), now);
        u.set(QStringLiteral("PRE_CONTRIBUINTE"), taxpayer);
        u.set(QStringLiteral("PRE_INSCRICAO_ESTADUAL"), ie);
        noteWrite();
        u.execute();
        return;
    }
    // For a new person, a CNPJ goes to PRE_CGC with the digits of IE as its state registration.
    // Otherwise the eleven CPF digits go to PRE_CPF with no state registration, and the new id is
    // read from RID_REPRESENTANTE.
    const bool cnpj = ValidaCNPJ(number);
    db::ProcedureCall &ins = st().insertPerson;
    ins.clear();
    ins.set(QStringLiteral("PID_EMPRESA"), empresa);
    ins.set(QStringLiteral("PID_REPRESENTANTE"), 0);
    ins.set(QStringLiteral("PID_MUNICIPIO"), municipio);
    ins.set(QStringLiteral("PID_REGIME"), regimePadrao);
    ins.set(QStringLiteral("PRE_RAZAO_SOCIAL"), nome);
    ins.set(QStringLiteral("PRE_CGC"), cnpj ? db::Value(number) : db::Value());
    ins.set(QStringLiteral("PRE_CPF"), cnpj ? db::Value() : db::Value(number.mid(3, 11)));
    ins.set(QStringLiteral("PRE_INSCRICAO_ESTADUAL"), cnpj ? db::Value(OnlyDigits(l["IE"])) : db::Value());
    ins.set(QStringLiteral("PRE_ENDERECO"), l["ENDERECO"]);
    ins.set(QStringLiteral("PRE_BAIRRO"), l["BAIRRO"]);
    // With no stored row to fall back on, a field the file leaves at zeros is written as an empty
    // string.
    ins.set(QStringLiteral("PRE_COMPLEMENTO"), complemento.value_or(QString()));
    ins.set(QStringLiteral("PRE_CEP"), cepValue.value_or(QString()));
    ins.set(QStringLiteral("PRE_TELEFONE"), foneValue.value_or(QString()));
    ins.set(QStringLiteral("PRE_TIPO"), tipo);
    ins.set(QStringLiteral("PID_USUARIO"), usuario);
    ins.set(QStringLiteral("PDT_UPDATE"), now);
    ins.set(QStringLiteral("PRE_CONTRIBUINTE"), taxpayer);
    // The code is written only when it is between 1 and INT32_MAX; zero, negative or larger codes
    // are written as null.
    ins.set(QStringLiteral("PRE_CNPJ_ID"), code > 0 && code <= INT32_MAX ? db::Value(code) : db::Value());
    noteWrite();
    ins.execute();
    const int id = ins.output(QStringLiteral("RID_REPRESENTANTE")).toInt32();
    // The key is built the same way FindPerson builds it, so a later line with the same number and
    // code finds this id in the cache. The undo takes it out again.
    const QString key = number + u'|' + QString::number(cnpj ? code : 0);
    m_persons.insert(key, id);
    undoLater([this, key] { m_persons.remove(key); });
}
