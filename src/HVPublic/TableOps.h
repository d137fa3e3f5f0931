#pragma once
#include "Db.h"

#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

namespace hv {

// Rows that move between stores by column name, never by position.
class RowSource {
public:
    virtual ~RowSource() = default;
    virtual QStringList columns() const = 0;
    // Moves to the next row; false after the last. Starts before the first row.
    virtual bool next() = 0;
    virtual QVariant value(int column) const = 0;
    // Index of a column compared without case, -1 when absent.
    int indexOf(const QString& name) const;
};

// Rows held in memory (an open bill, a held bill, a test fixture).
class RowSet : public RowSource {
public:
    RowSet() = default;
    explicit RowSet(QStringList columns) : columns_(std::move(columns)) {}
    QStringList columns() const override { return columns_; }
    bool next() override { return ++cursor_ < static_cast<int>(rows_.size()); }
    QVariant value(int column) const override { return rows_.at(cursor_).value(column); }
    void rewind() { cursor_ = -1; }
    void addRow(QVector<QVariant> row) { row.resize(columns_.size()); rows_.push_back(std::move(row)); }
    int rowCount() const { return static_cast<int>(rows_.size()); }
    // Value by column name without case; invalid when the column is absent.
    QVariant at(int row, const QString& column) const;
    // Sets a value by column name; an absent column is added to every row.
    void set(int row, const QString& column, const QVariant& value);
    std::vector<QVector<QVariant>>& rows() { return rows_; }
    // Reads every row of a query.
    static RowSet fromQuery(QSqlQuery& q);

private:
    QStringList columns_;
    std::vector<QVector<QVariant>> rows_;
    int cursor_ = -1;
};

// Streams the rows of an executed query.
class QueryRowSource : public RowSource {
public:
    explicit QueryRowSource(QSqlQuery q);
    QStringList columns() const override { return columns_; }
    // Throws DbError when the rows stop on an error rather than at their end.
    bool next() override;
    QVariant value(int column) const override { return q_.value(column); }

private:
    QSqlQuery q_;
    QStringList columns_;
};

// "insert into A([c1],[c2]) values(:c1,:c2)" over the columns of table A (in
// the table's order) that the source also has; empty when none is shared.
QString BuildCommonInsert(const QString& table, const RowSource& source, const Db& target);
// BuildCommonInsert for the rows of a bill, which must share a column with
// the table: throws DbError "表 A 与单据没有相同的列" otherwise.
QString BuildBillInsert(const QString& table, const RowSource& rows, const Db& target);
// Executes the statement once per source row, each parameter taking the
// source field of its name (null stays null); throws on the first failing row
// and, before executing anything, when a parameter has no source column.
// Prepares once; returns the number of rows inserted.
int InsertEachRow(const QString& statement, RowSource& source, const Db& target);
// Copies every row of source table A into target table B over shared columns
// (leaving out columns the target numbers itself); does nothing when B does
// not exist. Throws DbError.
void CopyTableRows(const Db& source, const Db& target, const QString& sourceTable, const QString& targetTable);
// "delete from A" or "delete from A where K". The condition is the caller's own
// text, never outside input.
void DeleteTableRows(const Db& db, const QString& table, const QString& condition = {});
bool TableExists(const Db& db, const QString& table);
// 1 + max(column) when above 0, else 1.
int NextItemNo(const Db& db, const QString& table, const QString& column);

} // namespace hv
