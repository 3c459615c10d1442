/*
 * Gives each register test a fresh database with the CADTESTE table, its detail table, two
 * generators and an insert procedure, with company and branch 1 set in the context, two users
 * added and the first logged in. The helpers write rows directly with bound values and read back
 * one number or one text, so a test can check the database without the code under test.
 * declareFields and declareItemFields are public and static so that a table built without any
 * screen declares CADTESTE the same way a screen does. They are called before the table is opened.
 */
#pragma once
// A fresh database with the framework's schema plus a small register table of its own
// (CADTESTE, a detail table and an insert procedure returning the generated key), the context
// object and the data module on it, company 1, a user "ana" logged in and another user "bia".
// Message boxes are recorded (questions answered from a queue); the settings files go to a
// temporary folder; the screen is wide.

#include "framework/register/RecordSaver.h"
#include "framework/db/Statement.h"
#include "framework/mainwin/ScreenWidth.h"
#include "framework/dataset/SqlBuilders.h"
#include "framework/dataset/RegisterTable.h"
#include "tests/support/FrameworkDbTest.h"
#include "tests/support/TestPaths.h"
#include "tests/support/QtPrinters.h"

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>

// Readable failure messages for Qt texts.
inline std::ostream &operator<<(std::ostream &os, const QString &s) { return os << '"' << s.toStdString() << '"'; }

// Every register test derives from this fixture; `ana` and `bia` hold the ids returned by addUser
// and stay 0 until SetUp has run.
class RegisterTest : public FrameworkDbTest
{
protected:
    void SetUp() override
    {
        FrameworkDbTest::SetUp();
        // Company 1 matches addRow's default, so rows added without a company are the ones the
        // logged-in context sees.
        sysControl->Empresa = 1;
        sysControl->Estabelecimento = 1;

        // Each text is run by its own executeImmediate call. The procedure returns the key it was
        // given, or the next gen_cadteste value when that key is null or 0; on a fresh database
        // the first generated key is 1. The unique key includes id_empresa, so two companies may
        // use the same ct_codigo.
        for (const char *sql : {
                 "create table cadteste (id_empresa integer not null, id_cadteste integer not null,"
                 " ct_nome varchar(40), ct_codigo varchar(10), ct_valor numeric(18,4), ct_data date,"
                 " ct_qtde integer, ct_obs varchar(300), dt_update timestamp, id_usuario integer,"
                 " constraint pk_cadteste primary key (id_empresa, id_cadteste),"
                 " constraint uk_cadteste_codigo unique (id_empresa, ct_codigo))",
                 "create generator gen_cadteste",
                 "create generator gen_cadteste_item",
                 "create table cadteste_item (id_item integer not null primary key, id_empresa integer,"
                 " id_cadteste integer, it_descricao varchar(40), it_valor numeric(18,4),"
                 " dt_update timestamp, id_usuario integer)",
                 "create procedure sp_insert_cadteste (pid_empresa integer, pid_cadteste integer,"
                 " pct_nome varchar(40), pct_codigo varchar(10), pct_valor numeric(18,4), pct_data date,"
                 " pct_qtde integer, pct_obs varchar(300), pdt_update timestamp, pid_usuario integer)"
                 " returns (rid_cadteste integer) as begin"
                 "  rid_cadteste = pid_cadteste;"
                 "  if (rid_cadteste is null or rid_cadteste = 0) then rid_cadteste = gen_id(gen_cadteste, 1);"
                 "  insert into cadteste (id_empresa, id_cadteste, ct_nome, ct_codigo, ct_valor, ct_data,"
                 "   ct_qtde, ct_obs, dt_update, id_usuario) values (:pid_empresa, :rid_cadteste, :pct_nome,"
                 "   :pct_codigo, :pct_valor, :pct_data, :pct_qtde, :pct_obs, :pdt_update, :pid_usuario);"
                 " end",
             })
            conn().executeImmediate(QString::fromUtf8(sql));

        // The returned ids are kept so that later rows, log lines and filters can refer to each
        // user.
        ana = addUser(QStringLiteral("ana"), QStringLiteral("Ana Souza"));
        bia = addUser(QStringLiteral("bia"), QStringLiteral("Bia Lima"));
        // Logging in as the first user means that stamps and log lines written by code under test
        // carry that user's id.
        logInAs(QStringLiteral("ana"));
    }

    using FrameworkDbTest::addUser;
    int addUser(const QString &login, const QString &name, int group = 0, const QString &super = QStringLiteral("N"))
    {
        // The QByteArray is kept as a named local because constData() points into it, and that
        // pointer must stay valid while addUser runs.
        const QByteArray flag = super.toLatin1();
        return addUser(UserSeed{.login = login, .name = name, .group = group, .super = flag.constData()});
    }

    // A stored CADTESTE row of company 1 (or another), last changed at `stamp` by `user`.
    void addRow(int id, const QString &nome, const QString &codigo, int empresa = 1,
                const QDateTime &stamp = QDateTime(QDate(2024, 3, 1), QTime(10, 0)), int user = 0)
    {
        // Values are bound rather than spliced into the SQL, so names with accents or quotes are
        // stored exactly as given.
        db::Statement st(conn(), QStringLiteral(
            "insert into cadteste (id_empresa, id_cadteste, ct_nome, ct_codigo, dt_update, id_usuario)"
            " values (?, ?, ?, ?, ?, ?)"));
        st.bind(0, empresa);
        st.bind(1, id);
        st.bind(2, nome);
        st.bind(3, codigo);
        st.bind(4, stamp);
        // A user of 0 stores a null id_usuario rather than the number 0.
        st.bind(5, user ? db::Value(user) : db::Value());
        st.execute();
    }

    // Reads the first column of the first row as an int; it is meant for "select count(*)"
    // queries, which always return exactly one row.
    qint64 count(const QString &sql)
    {
        db::Statement st(conn(), sql);
        st.open();
        st.next();
        const qint64 n = st.value(0).toInt();
        st.close();
        return n;
    }

    QString text(const QString &sql)
    {
        db::Statement st(conn(), sql);
        st.open();
        const QString t = st.next() ? st.value(0).toString() : QStringLiteral("<none>");
        st.close();
        return t;
    }

public:
    // The fields of CADTESTE as the register declares them.
    static void declareFields(TSysTable &t)
    {
        // MultiEmpresa is set, and ID_EMPRESA, DT_UPDATE and ID_USUARIO are hidden. The visible
        // fields are declared in this order, which is also the caption order the change-log
        // history follows: Código, Nome, Sigla, Valor, and so on.
        t.TableName = QStringLiteral("CADTESTE");
        t.MultiEmpresa = true;
        t.addField(QStringLiteral("ID_EMPRESA"), FieldType::Integer).setVisible(false);
        t.addField(QStringLiteral("ID_CADTESTE"), FieldType::Integer).setDisplayLabel(QStringLiteral("Código"));
        t.addField(QStringLiteral("CT_NOME"), FieldType::String, 40).setDisplayLabel(QStringLiteral("Nome"));
        t.addField(QStringLiteral("CT_CODIGO"), FieldType::String, 10).setDisplayLabel(QStringLiteral("Sigla"));
        t.addField(QStringLiteral("CT_VALOR"), FieldType::Bcd).setDisplayLabel(QStringLiteral("Valor"));
        t.addField(QStringLiteral("CT_DATA"), FieldType::Date).setDisplayLabel(QStringLiteral("Data"));
        t.addField(QStringLiteral("CT_QTDE"), FieldType::Integer).setDisplayLabel(QStringLiteral("Quantidade"));
        t.addField(QStringLiteral("CT_OBS"), FieldType::String, 300).setDisplayLabel(QStringLiteral("Observação"));
        t.addField(QStringLiteral("DT_UPDATE"), FieldType::DateTime).setVisible(false);
        t.addField(QStringLiteral("ID_USUARIO"), FieldType::Integer).setVisible(false);
        // Add() returns a reference to the new command, which is filled in place. The key command
        // checks ID_CADTESTE within the company, and the second command refuses an empty CT_NOME.
        TValidCommand &key = t.Commands().Add();
        key.FieldName = QStringLiteral("ID_CADTESTE");
        key.DataSet = &t;
        key.SetValidOptions({voKey, voMultiEmpresa});
        key.ValidTable = QStringLiteral("CADTESTE");
        TValidCommand &nome = t.Commands().Add();
        nome.FieldName = QStringLiteral("CT_NOME");
        nome.DataSet = &t;
        nome.SetValidOptions({voNotEmpty});
    }

    static void declareItemFields(TDetailQuery &d)
    {
        // The :ID_EMPRESA and :ID_CADTESTE parameters carry the register table's field names; the
        // tests point MasterSource at that table.
        d.UpdateTable = QStringLiteral("CADTESTE_ITEM");
        d.UpdateKeyFields = QStringList{QStringLiteral("ID_ITEM")};
        d.setSql(QStringLiteral("select * from cadteste_item where id_empresa = :ID_EMPRESA and "
                                "id_cadteste = :ID_CADTESTE order by id_item"));
    }

protected:
    int ana = 0;
    int bia = 0;
};
