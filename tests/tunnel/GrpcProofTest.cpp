// The proofs of the local gRPC link: each binds the secret, both challenges
// in their places and its own side, so no proof is good for another call or
// for the other end.
#include "tunnel/GrpcProof.h"

#include <gtest/gtest.h>

namespace {

using ProofFn = QByteArray (*)(const QByteArray&, const QByteArray&, const QByteArray&);

// Pairs a label for failure messages with one side's proof function, so the same checks run over
// the server and the client.
struct Side {
    const char* name;
    ProofFn proof;
};

struct Inputs {
    QByteArray secret;
    QByteArray clientChallenge;
    QByteArray serverChallenge;
};

} // namespace

TEST(GrpcProof, EachProofChangesWithTheSecretAndWithEitherChallenge) {
    const Inputs base{grpcproof::makeChallenge(), grpcproof::makeChallenge(),
                      grpcproof::makeChallenge()};
    ASSERT_TRUE(grpcproof::isChallenge(base.clientChallenge));
    ASSERT_TRUE(grpcproof::isChallenge(base.serverChallenge));
    // The challenges must differ, or the swapped case below would give the same inputs and prove
    // nothing.
    ASSERT_NE(base.clientChallenge, base.serverChallenge);
    const QByteArray other = grpcproof::makeChallenge();

    struct Change {
        const char* name;
        Inputs inputs;
    };
    // Each case changes one input of base (or swaps the two challenges), so a proof that still
    // matches would show that input is not bound into it.
    const QList<Change> changes = {
        {"another secret", {other, base.clientChallenge, base.serverChallenge}},
        {"another client challenge", {base.secret, other, base.serverChallenge}},
        {"another server challenge", {base.secret, base.clientChallenge, other}},
        {"no client challenge", {base.secret, {}, base.serverChallenge}},
        {"no server challenge", {base.secret, base.clientChallenge, {}}},
        {"the challenges swapped", {base.secret, base.serverChallenge, base.clientChallenge}},
    };
    for (const Side& side :
         {Side{"server", &grpcproof::serverProof}, Side{"client", &grpcproof::clientProof}}) {
        const QByteArray proof =
            side.proof(base.secret, base.clientChallenge, base.serverChallenge);
        EXPECT_EQ(proof.size(), 64) << side.name;
        EXPECT_TRUE(grpcproof::isChallenge(proof)) << side.name << ": 64 lower-case hex digits";
        // The same inputs must give the same proof; otherwise the mismatches below could come from
        // chance rather than from the change.
        EXPECT_EQ(side.proof(base.secret, base.clientChallenge, base.serverChallenge), proof)
            << side.name;
        // An empty secret yields an empty proof, which matches nothing (see the last check below).
        EXPECT_TRUE(side.proof({}, base.clientChallenge, base.serverChallenge).isEmpty())
            << side.name << ": no proof without a secret";
        for (const Change& change : changes) {
            const Inputs& in = change.inputs;
            const QByteArray changed =
                side.proof(in.secret, in.clientChallenge, in.serverChallenge);
            EXPECT_FALSE(grpcproof::matches(proof, changed))
                << side.name << " proof unchanged with " << change.name;
        }
    }
    // Neither end's proof stands for the other's.
    EXPECT_FALSE(grpcproof::matches(
        grpcproof::serverProof(base.secret, base.clientChallenge, base.serverChallenge),
        grpcproof::clientProof(base.secret, base.clientChallenge, base.serverChallenge)));
}

TEST(GrpcProof, MatchingNeedsTheWholeProof) {
    const QByteArray proof = grpcproof::clientProof("s", "c", "d");
    EXPECT_TRUE(grpcproof::matches(proof, proof));
    // Cut to 63 digits, one digit added, and the last digit changed: a proof ending in '0' gets
    // '1', any other gets '0', so the change is always real.
    EXPECT_FALSE(grpcproof::matches(proof, proof.left(63)));
    EXPECT_FALSE(grpcproof::matches(proof, proof + 'a'));
    EXPECT_FALSE(grpcproof::matches(
        proof, QByteArray(proof).replace(63, 1, proof.endsWith('0') ? "1" : "0")));
    // Two empty proofs do not match, so an empty proof made without a secret never passes.
    EXPECT_FALSE(grpcproof::matches({}, {}));
}
