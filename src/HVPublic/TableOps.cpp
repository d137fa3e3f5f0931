/*
 * Copies rows between stores by column name: a RowSource gives rows and column names, the insert
 * builders turn the columns a target table shares with that source into a named-parameter insert,
 * and InsertEachRow binds each source row to it. RowSet keeps rows in memory with a cursor that
 * starts before the first row, while QueryRowSource streams an executed query and turns a failed
 * read into DbError. CopyTableRows chains these steps, leaving out the columns the target numbers
 * itself, so copied rows get fresh numbers there.
 */
#include "TableOps.h"

#include <QSqlRecord>

namespace hv {

namespace {

// Columns the target numbers itself: on SQLite the single INTEGER PRIMARY KEY
// (an alias of the row id), on a server a serial, identity or generated column.
QStringList selfNumberedColumns(const QString& table, const Db& db)
{
    // Empty means every shared column is copied as it stands.
    QStringList numbered;
    if (db.isSqlite()) {
        QSqlQuery q = db.exec(QStringLiteral("pragma table_info(%1)").arg(table));
        QStringList keys;
        QString keyType;
        while (q.next()) {
            // Any pk above 0 marks a key column; a composite key gives several, and then none
            // counts as self-numbered.
            if (field(q, QStringLiteral("pk")).toInt() > 0) {
                keys << field(q, QStringLiteral("name")).toString();
                keyType = field(q, QStringLiteral("type")).toString();
            }
        }
        // Only a lone key whose declared type is INTEGER (in any case) qualifies, so "INT" or a
        // two-column key yields an empty list.
        if (keys.size() == 1 && keyType.compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0)
            numbered = keys;
        return numbered;
    }
    // On the server the table name is matched lowercased in the current schema; nextval defaults
    // cover serial columns.
    QSqlQuery q = db.exec(QStringLiteral("select column_name from information_schema.columns "
                                         "where table_schema=current_schema() and table_name=lower(:t) "
                                         "and (column_default like 'nextval(%' or is_identity='YES' or is_generated='ALWAYS')"),
                          {{QStringLiteral(":t"), table}});
    while (q.next())
        numbered << q.value(0).toString();
    return numbered;
}

QString insertStatement(const QString& table, const QStringList& columns)
{
    if (columns.isEmpty())
        return {};
    QString names;
    QString values;
    // Each column becomes "[c]," and ":c,", so {Id, Name} gives "insert into T([Id],[Name])
    // values(:Id,:Name)" once the trailing commas are chopped.
    for (const QString& c : columns) {
        names += u'[' + c + QStringLiteral("],");
        values += u':' + c + u',';
    }
    names.chop(1);
    values.chop(1);
    return QStringLiteral("insert into %1(%2) values(%3)").arg(table, names, values);
}

} // namespace

int RowSource::indexOf(const QString& name) const
{
    // Linear scan over the column list; with two names equal but for case, the first wins.
    const QStringList cols = columns();
    for (int i = 0; i < cols.size(); ++i)
        if (cols.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QVariant RowSet::at(int row, const QString& column) const
{
    const int i = indexOf(column);
    // rows_.at throws for a row out of range; a row shorter than the column list gives an invalid
    // QVariant.
    return i < 0 ? QVariant() : rows_.at(row).value(i);
}

void RowSet::set(int row, const QString& column, const QVariant& value)
{
    int i = indexOf(column);
    // Every existing row grows to the new width, so later value() calls see a null for it rather
    // than reading past the row.
    if (i < 0) {
        columns_ << column;
        for (auto& r : rows_)
            r.resize(columns_.size());
        i = static_cast<int>(columns_.size()) - 1;
    }
    rows_.at(row)[i] = value;
}

RowSet RowSet::fromQuery(QSqlQuery& q)
{
    // Column names come from the record before the first next(), and rows are read until next()
    // gives false.
    const QSqlRecord r = q.record();
    QStringList names;
    for (int i = 0; i < r.count(); ++i)
        names << r.fieldName(i);
    RowSet set(names);
    while (q.next()) {
        QVector<QVariant> row(names.size());
        for (int i = 0; i < names.size(); ++i)
            row[i] = q.value(i);
        set.rows_.push_back(std::move(row));
    }
    return set;
}

QueryRowSource::QueryRowSource(QSqlQuery q) : q_(std::move(q))
{
    const QSqlRecord r = q_.record();
    for (int i = 0; i < r.count(); ++i)
        columns_ << r.fieldName(i);
}

bool QueryRowSource::next()
{
    if (q_.next())
        return true;
    // next() is false both at the end and on failure; only a valid lastError tells them apart, and
    // its connection type is passed on.
    const QSqlError error = q_.lastError();
    if (error.isValid())
        throw DbError(error.text().trimmed(), error.type() == QSqlError::ConnectionError);
    return false;
}

QString BuildCommonInsert(const QString& table, const RowSource& source, const Db& target)
{
    QStringList shared;
    // Walks the target's columns, so the statement follows the table's column order, not the
    // source's.
    for (const QString& name : target.columns(table))
        if (source.indexOf(name) >= 0)
            shared << name;
    return insertStatement(table, shared);
}

QString BuildBillInsert(const QString& table, const RowSource& rows, const Db& target)
{
    const QString statement = BuildCommonInsert(table, rows, target);
    if (statement.isEmpty())
        throw DbError(QStringLiteral("表 %1 与单据没有相同的列").arg(table));
    return statement;
}

int InsertEachRow(const QString& statement, RowSource& source, const Db& target)
{
    // Each parameter is matched to its source column once, not per row.
    const QStringList params = ParameterNames(statement);
    std::vector<int> sourceColumn;
    sourceColumn.reserve(params.size());
    for (const QString& p : params) {
        // ParameterNames gives names with their ':' prefix, which mid(1) strips to find the source
        // column.
        const int i = source.indexOf(p.mid(1));
        if (i < 0)
            throw DbError(QStringLiteral("找不到字段：%1").arg(p.mid(1)));
        sourceColumn.push_back(i);
    }
    // With no rows nothing is prepared and 0 is returned.
    if (!source.next())
        return 0;
    BoundStatement insert(target, statement);
    int count = 0;
    do {
        // Binds by position k, in the order ParameterNames gives the placeholders.
        for (qsizetype k = 0; k < params.size(); ++k)
            insert.bind(k, source.value(sourceColumn[k]));
        insert.exec();
        ++count;
    } while (source.next());
    return count;
}

void CopyTableRows(const Db& source, const Db& target, const QString& sourceTable, const QString& targetTable)
{
    // Checked before the source is queried, so a missing target table costs no read.
    if (!TableExists(target, targetTable))
        return;
    QueryRowSource rows(source.exec(QStringLiteral("select * from %1").arg(sourceTable)));
    // Columns the target numbers itself keep their own numbering.
    const QStringList numbered = selfNumberedColumns(targetTable, target);
    QStringList shared;
    for (const QString& name : target.columns(targetTable)) {
        // Self-numbered columns are dropped so the target assigns new numbers instead of taking
        // the source's.
        if (rows.indexOf(name) >= 0 && !numbered.contains(name, Qt::CaseInsensitive))
            shared << name;
    }
    const QString insert = insertStatement(targetTable, shared);
    if (!insert.isEmpty())
        InsertEachRow(insert, rows, target);
}

void DeleteTableRows(const Db& db, const QString& table, const QString& condition)
{
    if (condition.isEmpty())
        db.exec(QStringLiteral("delete from %1").arg(table));
    else
        db.exec(QStringLiteral("delete from %1 where %2").arg(table, condition));
}

bool TableExists(const Db& db, const QString& table)
{
    return db.hasTable(table);
}

int NextItemNo(const Db& db, const QString& table, const QString& column)
{
    const QVariant max = db.scalar(QStringLiteral("select Max(%1) as ItemNo from %2").arg(column, table));
    // An empty table gives a null Max, hence 1.
    if (!max.isValid() || max.isNull())
        return 1;
    const double value = max.toDouble();
    // Max 41 gives 42; a max of 0 or -3 gives 1.
    return value > 0 ? static_cast<int>(max.toLongLong()) + 1 : 1;
}

} // namespace hv
