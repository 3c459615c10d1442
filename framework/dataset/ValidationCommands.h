#pragma once
// TValidCommand(s): validation commands, one per field that needs a rule, declared by a screen on
// its TSysTable. Before a record is posted the table runs them all and collects one message
// per problem (RegisterTable.h). Commands also enable a field's control only while inserting (keys),
// number new records, carry values into the next new record and, before a delete, look for
// rows of other tables that still refer to the record.

#include "framework/dataset/MemoryDataSet.h"
#include "framework/dataset/SqlQuery.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <initializer_list>
#include <memory>
#include <vector>

class TSysTable;
class TValidCommands;

enum TCommandOption {
    voKey = 0,          // key field; adds voOnlyInsert and, unless voCanIgnore, voCheckDuplic
    voCheckDuplic,      // another row with the same value (or group values) is an error
    voForeign,          // the value must exist in ValidTable
    voNotEmpty,         // an empty field cannot be saved; removes voAlertEmpty
    voOnlyInsert,       // the control is enabled only while inserting
    voAutoIncrement,    // the field is numbered when a new record starts, and again when taken
    voDisplayAuto,      // a replaced code is told in an ignorable message
    voAlertEmpty,       // an empty field gives an ignorable warning
    voDuplicate,        // the field takes part in the carried-over values
    voMultiEmpresa,     // look-ups restricted to the current company
    voMultiFilial,      // ... and branch; adds voMultiEmpresa
    voCanIgnore,        // a duplicate of a field that is not a key may be ignored
};

// A set of options; bit n is the option of ordinal n.
class TValidOptions
{
public:
    constexpr TValidOptions() = default;
    constexpr TValidOptions(std::initializer_list<TCommandOption> options)
    {
        for (TCommandOption o : options)
            m_bits = quint16(m_bits | (1u << o));
    }
    static constexpr TValidOptions fromBits(quint16 bits)
    {
        TValidOptions o;
        o.m_bits = bits;
        return o;
    }
    constexpr quint16 bits() const { return m_bits; }
    constexpr bool has(TCommandOption o) const { return m_bits & (1u << o); }
    TValidOptions &add(TCommandOption o) { m_bits = quint16(m_bits | (1u << o)); return *this; }
    TValidOptions &remove(TCommandOption o) { m_bits = quint16(m_bits & ~(1u << o)); return *this; }
    constexpr bool operator==(const TValidOptions &o) const = default;

private:
    quint16 m_bits = 0;
};

// The kind of validation a command is asked about (only the first is ever passed).
enum TValidEvent { veValidate };

class TValidCommand;

// A table that may still refer to the record: looked up before a delete.
struct TReferentialIntegrity
{
    // The referring table's column; empty (or the command's own field) for a column of the same
    // name (a regime's second rate table names a rate table in ID_TABELA_2).
    QString ReferentialField;
    QPointer<SqlQuery> ReferentialQuery;   // required
    QString ReferentialTable;
};

class TValidCommand
{
public:
    explicit TValidCommand(TValidCommands *owner);
    virtual ~TValidCommand();

    // The name shown for the command; set to FieldName whenever a control is assigned.
    QString Name;
    QString FieldName;
    TValidOptions ValidOptions() const { return m_options; }
    // Stores the set with its implications applied (key first, then empty, then branch) and
    // updates the control; nothing when the set is the stored one.
    void SetValidOptions(TValidOptions options);
    bool has(TCommandOption o) const { return m_options.has(o); }

    QWidget *Control() const { return m_control; }
    // Assigns the edit control; a control with the properties "dataField" (text) and
    // "dataSet" (a MemoryDataSet) names the field and the dataset of the command.
    void SetControl(QWidget *control);
    QPointer<MemoryDataSet> DataSet;

    bool UseDefault() const { return m_useDefault; }
    void SetUseDefault(bool on);
    QVariant DefaultValue;
    bool Reserved = true;                  // never offered in the duplicates dialog
    QString ValidTable;
    int MaxValue = 0;
    int MinValue = 0;
    int GroupIndex = 0;
    QList<TReferentialIntegrity> ReferentialIntegrity;
    // The generator that numbers this field. Empty: a key command uses "GEN_" + ValidTable
    // when the database has it; other fields are numbered from the highest stored code.
    QString Generator;

    bool Carried() const { return m_carried; }
    void SetCarried(bool on);

    TValidCommands *collection() const { return m_owner; }
    TSysTable *table() const;
    // The field of the command in its dataset, or nullptr.
    DataField *field() const;
    // Display label of the field (the field name when the field is missing).
    QString label() const;

    // Enables the control unless the field is insert-only and the record is not being inserted.
    virtual void UpdateControl();
    // Puts the next code into the field; raises EsysDatabaseError
    // "Impossível gerar código automaticamente. Campo [%s]" when it cannot.
    virtual bool GenerateCode();
    // Before a delete: a row of a referring table with the field's value gives a message.
    void CheckReferenceItems();

    void assignFrom(const TValidCommand &other);

private:
    friend class TValidCommands;
    int nextFromGenerator(SqlQuery &q);
    int nextFromTable(SqlQuery &q);

    TValidCommands *m_owner;
    TValidOptions m_options;
    QPointer<QWidget> m_control;
    bool m_useDefault = false;
    bool m_carried = true;
    // The field last found, for the dataset, its fields and the name it was found for: a record's
    // validation asks for each command's field several times.
    struct FoundField
    {
        const MemoryDataSet *dataSet = nullptr;
        quint64 structure = 0;
        QString name;
        DataField *field = nullptr;
    };
    mutable FoundField m_found;
};

class TValidCommands
{
public:
    explicit TValidCommands(TSysTable *owner = nullptr) : m_owner(owner) {}
    virtual ~TValidCommands() = default;
    TValidCommands(const TValidCommands &) = delete;
    TValidCommands &operator=(const TValidCommands &) = delete;

    TSysTable *owner() const { return m_owner; }
    TValidCommand &Add();
    int Count() const { return int(m_items.size()); }
    TValidCommand &Items(int i) const { return *m_items[size_t(i)]; }
    TValidCommand &operator[](int i) const { return Items(i); }
    void Clear() { m_items.clear(); }
    // Index of the first command of that field name (without regard to case), -1 when none;
    // the dataset is not compared.
    int IndexOfField(const MemoryDataSet *dataSet, const QString &fieldName) const;
    virtual void UpdateControls();
    // Replaces the commands with copies of another collection's.
    void Assign(const TValidCommands &other);

private:
    TSysTable *m_owner;
    std::vector<std::unique_ptr<TValidCommand>> m_items;
};
