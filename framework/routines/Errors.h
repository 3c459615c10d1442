#pragma once
// EsysDatabaseError, SysError, TErrorList: exceptions, fixed messages, the errors of a record being
// saved.
//
// Faults that stop an operation raise EsysDatabaseError (or SysError for programming
// faults). Problems of a record being saved are collected instead, one message each, in
// an ErrorLists (owned by the dataset): the register screen shows them, and the user may
// ignore those marked ignorable, which then stay ignored until the record is saved or left.

#include "framework/routines/SysError.h"

#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVector>
#include <QWidget>
#include <initializer_list>
#include <stdexcept>

// The framework's database exception: an operation on data was refused or failed.
class EsysDatabaseError : public SysError
{
public:
    using SysError::SysError;
};

// Stops an operation without a message (the caller has already recorded or shown why).
class SilentAbort : public std::exception
{
public:
    const char *what() const noexcept override { return "Operation aborted"; }
};

// Formats a message the way the system's messages are written: "%s" takes an argument as
// text, "%d" as a whole number, "%%" is a percent sign. A "%s" or "%d" without an argument
// is left as written (a message must never fail to show because of its arguments).
QString FormatMessage(const QString &pattern, std::initializer_list<QVariant> args);

[[noreturn]] void RaiseSysError(const QString &message);
[[noreturn]] void RaiseSysErrorFmt(const QString &pattern, std::initializer_list<QVariant> args);

// The framework's texts ("%s" and "%d" are filled by FormatMessage).
namespace sysmsg {
inline constexpr char DuplicateValue[] = "Já existe um registro com o(s) mesmo(s) valor(es) do(s) campo(s) [%s]";
inline constexpr char ReferenceMissing[] = "O valor digitado no campo [%s] não existe no cadastro correspondente";
inline constexpr char FieldRequired[] = "É obrigatório o preenchimento do campo [%s]";
inline constexpr char FieldAdvisable[] = "É aconselhável que o campo [%s] seja preenchido";
inline constexpr char CodeReplaced[] = "O valor no campo [%s] estava duplicado e foi alterado de [%s] para [%s]";
inline constexpr char StillReferenced[] = "Existem registros referenciados ao campo [%s] na tabela [%s]";
// "contéudo" is written so in the system's messages.
inline constexpr char BelowMinimum[] = "O contéudo no campo [%s] deve ser maior ou igual a [%d]";
inline constexpr char AboveMaximum[] = "O contéudo no campo [%s] deve ser menor ou igual a [%d]";
inline constexpr char UserNotFound[] = "Usuário [%s] não encontrado";
inline constexpr char InvalidPassword[] = "Senha inválida !";
inline constexpr char InvalidPasswordAttemptsLeft[] = "Senha inválida falta(m) [%d] tentativa(s) !";
inline constexpr char UserBlocked[] = "O Acesso do usuário [%s] está bloqueado !";
inline constexpr char RecordNotFound[] = "Registro não encontrado !";
inline constexpr char RecordChangedByUser[] = "Os dados deste registro acabaram de ser modificados pelo usuário [%s]";
inline constexpr char CodeGenerationFailed[] = "Impossível gerar código automaticamente. Campo [%s]";
// A character the database's code page (1252) cannot hold, and the field holding it.
inline constexpr char CharacterNotAccepted[] = "O caractere \"%s\" do campo [%s] não é aceito pelo banco de dados !";
inline constexpr char TextTooLong[] = "O campo [%s] aceita no máximo %d caracteres !";

inline constexpr char AccessDenied[] = "Acesso negado !";
inline constexpr char LoadDisplaysNotOpen[] = "LoadDisplays: base de dados deve estar aberta !";
inline constexpr char ReferenceQueryNotSet[] = "Query referencial para o campo [%s] não setada.";
inline constexpr char CreateSQLSelectInvalid[] = "CreateSQLSelect : parametros invalidos";
inline constexpr char DeleteSQLInvalid[] = "DeleteSQL : parametros invalidos";
inline constexpr char CreateSQLSelectMultiBranch[] = "CreateSQLSelect:parametro invalido para multifilial";
// Followed by the database engine's message.
inline constexpr char CriticalError[] = "Error crítico no sistema :";
inline constexpr char LoadBitmapsInvalid[] = "LoadBitmaps: chamada invalida";
} // namespace sysmsg

// Kinds of a record's error message.
enum RecordErrorKind {
    rekDatabase = 0,          // database failure after the retries, or a failed delete
    rekEmptyField = 1,        // obligatory or advisable field empty
    rekCodeReplaced = 2,      // a taken code was replaced
    rekReferenceMissing = 3,  // value missing in the referenced table
    rekDuplicate = 4,         // duplicate value
    rekChangedByOther = 5,    // record changed by another user (delete)
    rekStillReferenced = 6,   // record still referenced (delete)
    rekBelowMinimum = 7,
    rekAboveMaximum = 8,
};

// The name of the picture the message window shows beside a message of this kind.
QString RecordErrorPicture(int kind, bool ignorable);

struct TRecordError
{
    QPointer<QWidget> Control;   // the control the message window focuses for this message
    QString Message;
    bool Ignorable = false;
    int Kind = rekDatabase;
};

class TErrorList
{
public:
    // A new empty entry at the end.
    TRecordError &Add();
    TRecordError &Items(int index);
    const TRecordError &Items(int index) const;
    int Count() const { return int(m_items.size()); }
    // Index of the first entry whose message equals the text exactly (case matters), -1 if none.
    int IndexOfMessage(const QString &text) const;
    void Clear() { m_items.clear(); }

private:
    QVector<TRecordError> m_items;
};

// The two lists a record carries while it is edited: the messages of the current
// validation, and those the user chose to ignore during this edit.
class ErrorLists
{
public:
    TErrorList Errors;
    TErrorList IgnoredErrors;

    // Adds a message unless it is blank or exactly the same text already stands in either list.
    void AddError(const QString &message, QWidget *control, bool ignorable, int kind);
    // Messages of Errors that are not ignored; a save is refused while this is above 0.
    int PendingErrorCount() const;
    // Copies every ignorable message of Errors not yet ignored into IgnoredErrors.
    void IgnoreErrors();
    // Empties both lists (on every change of the record's state).
    void ClearErrors();
};
