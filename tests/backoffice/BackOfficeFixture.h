#pragma once
#include "BackOffice.h"
#include "BackOffices.h"
#include "TestEnv.h"

#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>
#include <memory>

// A fresh back office of the kind the case runs on: a temporary folder for the
// embedded kind, a database of its own on the shared PostgreSQL server.
class BackOfficeTest : public ::testing::Test, public testenv::OnBackOffice {
protected:
    void SetUp() override
    {
        REQUIRE_BACK_OFFICE(kind());
        if (onPostgres()) {
            shared_ = {testenv::pg()->host, testenv::pg()->user, testenv::pg()->password};
        } else {
            shared_ = {folder_.path() + QStringLiteral("/shop"), {}, {}};
        }
        dbName_ = QStringLiteral("bo_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    }

    void TearDown() override
    {
        db_.close();
        if (onPostgres() && !dbName_.isEmpty() && testenv::pg())
            testenv::dropPgDatabase(dbName_);
    }

    // Creates the account database (demo data unless told otherwise) and opens it.
    const hv::Db& create(const bo::DemoOptions& options = {})
    {
        db_.close();
        bo::RecreateAccountDatabase(shared_, dbName_, options);
        db_ = bo::OpenAccountDatabase(shared_, dbName_);
        return db_;
    }

    // A server of its own for what exists once per server (msdb, tavmo_dns).
    bo::Target ownServer()
    {
        if (!onPostgres())
            return {folder_.path() + QStringLiteral("/own"), {}, {}};
        cluster_ = std::make_unique<testenv::PrivateCluster>();
        if (!cluster_->start())
            ADD_FAILURE() << "private PostgreSQL cluster did not start";
        return {cluster_->host(), testenv::pg()->user, testenv::pg()->password};
    }

    QTemporaryDir folder_;
    bo::Target shared_;
    QString dbName_;
    hv::Db db_;
    std::unique_ptr<testenv::PrivateCluster> cluster_;
};

class BackOfficeCases : public BackOfficeTest {};
