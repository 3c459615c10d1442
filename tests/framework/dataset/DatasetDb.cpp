#include "DatasetDb.h"

#include "framework/db/Statement.h"

DbFixture *&DatasetDbTest::fixture()
{
    static DbFixture *f = nullptr;
    return f;
}

namespace {
// The database is shared by every suite of the program and removed when the program's tests end.
class DropSharedDatabase : public ::testing::Environment
{
public:
    void TearDown() override
    {
        delete DatasetDbTest::sharedFixture();
        DatasetDbTest::sharedFixture() = nullptr;
    }
};
[[maybe_unused]] ::testing::Environment *const dropSharedDatabase =
    ::testing::AddGlobalTestEnvironment(new DropSharedDatabase);
} // namespace

void DatasetDbTest::SetUpTestSuite()
{
    if (fixture())
        return;
    fixture() = new DbFixture(DbFixture::Schema::Empty);
    exec("CREATE TABLE CONTA (ID_CONTA INTEGER NOT NULL PRIMARY KEY, CO_NOME VARCHAR(40))");
    exec("CREATE TABLE CLIENTE (ID_EMPRESA SMALLINT NOT NULL, ID_FILIAL SMALLINT DEFAULT 1 NOT NULL,"
         " ID_CLIENTE INTEGER NOT NULL, CL_NOME VARCHAR(60), CL_CODIGO VARCHAR(10),"
         " CL_VALOR NUMERIC(18,4), ID_CONTA INTEGER REFERENCES CONTA(ID_CONTA),"
         " DT_UPDATE TIMESTAMP, ID_USUARIO SMALLINT,"
         " CONSTRAINT PK_CLIENTE PRIMARY KEY (ID_EMPRESA, ID_CLIENTE))");
    exec("CREATE TABLE PEDIDO (ID_EMPRESA SMALLINT NOT NULL, ID_PEDIDO INTEGER NOT NULL,"
         " ID_CLIENTE INTEGER, PRIMARY KEY (ID_EMPRESA, ID_PEDIDO))");
    exec("CREATE TABLE SERIE (ID_EMPRESA SMALLINT NOT NULL, SE_SERIE VARCHAR(3) NOT NULL,"
         " SE_NUMERO VARCHAR(10) NOT NULL, PRIMARY KEY (ID_EMPRESA, SE_SERIE, SE_NUMERO))");
    exec("CREATE TABLE NOTA (ID_EMPRESA SMALLINT NOT NULL, ID_NOTA INTEGER NOT NULL PRIMARY KEY,"
         " ID_FORNECEDOR INTEGER, NT_ESPECIE VARCHAR(5), NT_SERIE VARCHAR(3), NT_NUMERO INTEGER)");
    exec("CREATE GENERATOR GEN_CONTA");
    exec("CREATE PROCEDURE SP_INSERT_CLIENTE (PID_EMPRESA SMALLINT, PID_CLIENTE INTEGER,"
         " PCL_NOME VARCHAR(60), PCL_VALOR NUMERIC(18,4), PCL_OBS VARCHAR(20))"
         " RETURNS (RID_CLIENTE INTEGER, RCL_NOME VARCHAR(60), RCL_OBS VARCHAR(20), RCL_VALOR NUMERIC(18,4))"
         " AS BEGIN"
         "  RID_CLIENTE = COALESCE(PID_CLIENTE, 0) + 1000;"
         "  INSERT INTO CLIENTE (ID_EMPRESA, ID_CLIENTE, CL_NOME, CL_VALOR)"
         "   VALUES (:PID_EMPRESA, :RID_CLIENTE, :PCL_NOME, :PCL_VALOR);"
         "  RCL_NOME = PCL_NOME; RCL_OBS = PCL_OBS; RCL_VALOR = PCL_VALOR;"
         " END");
}

void DatasetDbTest::TearDownTestSuite()
{
    // Kept for the next suite of the program (see DropSharedDatabase).
}

void DatasetDbTest::SetUp()
{
    SetUpTestSuite();
    for (const char *t : {"PEDIDO", "CLIENTE", "CONTA", "SERIE", "NOTA"})
        exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
    CreateSysControl();
    sysControl->Empresa = 1;
    sysControl->Estabelecimento = 1;
    sysControl->UserId = 7;
}

void DatasetDbTest::TearDown()
{
    if (conn().inTransaction())
        conn().rollback();
    FreeSysControl(false);
}

qint64 DatasetDbTest::count(const QString &sql)
{
    db::Statement q(conn(), sql);
    q.open();
    q.next();
    const qint64 n = q.value(0).toInt();
    q.close();
    return n;
}
