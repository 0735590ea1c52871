/*
 * Implements RemoteBackend entirely in memory. Each command appends a short string to calls and
 * returns a default Outcome, and record() and stop() also flip the recording flag that state()
 * reports. Takes are plain JSON objects: addTake appends one and emits takeAdded. editTake checks
 * a select value against selects, writes the given fields into the take found by id and emits
 * takeChanged.
 */
#pragma once

// A backend that records what the server asked of it, for the server's own tests.

#include "remotebackend.h"

#include <QJsonArray>
#include <QStringList>

class FakeBackend : public RemoteBackend
{
public:
    // Entries are the command names, plus "mark:<name>", "shot:<shot>" and "edit:<id>", so a test
    // can compare the exact sequence the server produced.
    QStringList calls;
    QList<QJsonObject> takes;
    bool recording = false;
    // The only accepted select values; editing with select "bad" is refused with status 400.
    QStringList selects{QStringLiteral("--"), QStringLiteral("good")};

    QJsonObject state() const override
    {
        // takeName is always "shot_001"; only the recording flag changes.
        return {{QStringLiteral("recording"), recording}, {QStringLiteral("takeName"), QStringLiteral("shot_001")}};
    }
    QJsonObject timecode() const override { return {{QStringLiteral("timecodeA"), QStringLiteral("01:00:00:00")}}; }
    Outcome record() override
    {
        calls << QStringLiteral("record");
        recording = true;
        return {};
    }
    Outcome stop() override
    {
        calls << QStringLiteral("stop");
        recording = false;
        return {};
    }
    Outcome mark(const QString &name) override
    {
        calls << QStringLiteral("mark:") + name;
        return {};
    }
    Outcome nextShot() override
    {
        calls << QStringLiteral("next");
        return {};
    }
    Outcome previousShot() override
    {
        calls << QStringLiteral("previous");
        return {};
    }
    Outcome setShot(const QString &shot) override
    {
        calls << QStringLiteral("shot:") + shot;
        return {};
    }
    int takeCount() const override { return int(takes.size()); }
    QJsonObject takeAt(int row) const override { return takes.at(row); }
    int rowOfId(int id) const override
    {
        for (int row = 0; row < takes.size(); ++row) {
            if (takes.at(row).value(QStringLiteral("id")).toInt() == id)
                return row;
        }
        // -1 means no take carries that id.
        return -1;
    }
    Outcome editTake(int id, const TakeEdit &edit) override
    {
        // The check runs before anything is recorded, so a refused edit leaves both calls and the
        // take unchanged.
        if (edit.select && !selects.contains(*edit.select))
            return Refusal{400, QStringLiteral("select must be one of the select options")};
        QJsonObject &take = takes[rowOfId(id)];
        calls << QStringLiteral("edit:%1").arg(id);
        // Only the fields present in the edit are written; absent ones keep their old values.
        if (edit.notes)
            take.insert(QStringLiteral("notes"), *edit.notes);
        if (edit.description)
            take.insert(QStringLiteral("description"), *edit.description);
        if (edit.select)
            take.insert(QStringLiteral("select"), *edit.select);
        Q_EMIT takeChanged(take);
        return {};
    }
    void addTake(int id, const QString &name)
    {
        const QJsonObject take{{QStringLiteral("id"), id}, {QStringLiteral("takeName"), name}};
        takes.append(take);
        Q_EMIT takeAdded(take);
    }
};
