// @ts-check
// Cases, incident types, incident forms and their answers, and case reports.
import { gqlError, trim, newId, iso, parseTime } from '../util.mjs';
import { attorney, staff, ownLists } from '../world.mjs';

/** @param {unknown} v */
const country = (v) => trim(v).toUpperCase();

/** @type {WeakMap<any[], {length: number, byCase: Map<string, any[]>}>} */
const responseIndex = new WeakMap();

/**
 * A case's stored form answers. The client reads them for every row of the call logs, so they
 * are grouped by case; answers are only ever added to the list (or changed in place, never moved
 * to another case), so the grouping is rebuilt only when the list grew.
 * @param {any[]} responses @param {string} caseID
 */
function responsesOfCase(responses, caseID) {
  let ix = responseIndex.get(responses);
  if (!ix || ix.length !== responses.length) {
    ix = { length: responses.length, byCase: new Map() };
    for (const r of responses) {
      const list = ix.byCase.get(r.caseID);
      if (list) list.push(r);
      else ix.byCase.set(r.caseID, [r]);
    }
    responseIndex.set(responses, ix);
  }
  return ix.byCase.get(caseID) ?? [];
}

/** @type {import('../schema.mjs').ResolverMap} */
export const caseResolvers = {
  Query: {
    case(_, { id }, ctx) {
      staff(ctx);
      return ctx.world.caseView(ctx.world.state.cases.get(trim(id)) ?? null);
    },
    casesByUser(_, { userID, limit }, ctx) {
      staff(ctx);
      const { world } = ctx;
      const rows = [...world.state.cases.values()].filter((c) => c.userId === trim(userID))
        .sort((x, y) => String(y.createdAt).localeCompare(String(x.createdAt)));
      return rows.slice(0, typeof limit === 'number' && limit > 0 ? limit : 30).map((c) => world.caseView(c));
    },
    attorneyCountries(_, { attorneyId }, ctx) {
      staff(ctx);
      const { world } = ctx;
      const pa = world.state.partnerAttorneys.get(world.canonicalAttorney(trim(attorneyId)));
      if (!pa) return [];
      const set = new Set(pa.jurisdictionIds.map((/** @type {string} */ j) => world.state.jurisdictions.get(j)?.countryISO2).filter(Boolean));
      return [...set].sort();
    },
    adminIncidentTypeList(_, { activeOnly, countryISO2 }, ctx) {
      staff(ctx);
      const c = country(countryISO2);
      let rows = ctx.world.state.incidentTypes.filter((/** @type {any} */ t) => !activeOnly || t.isActive);
      if (c) rows = rows.filter((/** @type {any} */ t) => t.countryISO2 === c);
      else {
        // without a country: one type per code, the first country's wording
        const seen = new Set();
        rows = rows.filter((/** @type {any} */ t) => (seen.has(t.code) ? false : (seen.add(t.code), true)));
      }
      return rows.map((/** @type {any} */ t) => ctx.world.incidentTypeView(t));
    },
    incidentFormFieldList(_, { activeOnly, organizationId, countryISO2 }, ctx) {
      const { user } = staff(ctx);
      const org = trim(organizationId) || user.organizationID;
      if (org !== user.organizationID) throw gqlError('You are not allowed to read another organisation\'s form.', 'FORBIDDEN');
      const c = country(countryISO2) || null;
      return ctx.world.state.formFields
        .filter((/** @type {any} */ f) => f.organizationId === org && f.countryISO2 === c && (!activeOnly || f.isActive))
        .sort((/** @type {any} */ x, /** @type {any} */ y) => x.sortOrder - y.sortOrder);
    },
    caseIncidentForm(_, { caseID, callID }, ctx) {
      staff(ctx);
      const call = callID == null ? null : trim(callID);
      return responsesOfCase(ctx.world.state.formResponses, trim(caseID)).filter((r) => call === null || r.callID === call);
    },
    attorneyFiledCallIDs(_, { attorneyID, since }, ctx) {
      const a = ownLists(ctx, attorneyID);
      const from = parseTime(since);
      const ids = new Set();
      for (const r of ctx.world.state.formResponses) {
        if (r.callID && a.ids.includes(r.answeredByAttorneyID) && (!Number.isFinite(from) || Date.parse(r.updatedAt) >= from)) ids.add(r.callID);
      }
      return [...ids];
    },
    leoConductTypes(_, { includeInactive }, ctx) {
      staff(ctx);
      return ctx.world.state.leoConductTypes.filter((/** @type {any} */ t) => includeInactive || t.isActive);
    },
    caseDispositionTypes(_, { includeInactive }, ctx) {
      staff(ctx);
      return ctx.world.state.dispositionTypes.filter((/** @type {any} */ t) => includeInactive || t.isActive);
    },
  },
  Mutation: {
    updateCaseIncidentType(_, { id, incidentTypeID }, ctx) {
      attorney(ctx);
      const { world } = ctx;
      const kase = world.state.cases.get(trim(id));
      if (!kase) throw gqlError('Case not found', 'NOT_FOUND');
      const typeId = trim(incidentTypeID);
      if (typeId && !world.state.incidentTypes.some((/** @type {any} */ t) => t.id === typeId)) throw gqlError('Incident type not found', 'NOT_FOUND');
      kase.incidentTypeId = typeId || null;
      return world.caseView(kase);
    },
    linkCallToCase(_, { input }, ctx) {
      const a = trim(input.attorneyID) ? attorney(ctx, input.attorneyID) : attorney(ctx);
      const { world } = ctx;
      const call = world.state.calls.get(trim(input.callID));
      if (!call) throw gqlError('Call not found', 'NOT_FOUND');
      // only a call the caller took: one of its assignments for the call was accepted
      const took = world.state.assignments.by('callId', call.id)
        .some((x) => a.ids.includes(x.attorneyId) && (x.acceptedAt != null || x.status === 'ACCEPTED'));
      if (!took) throw gqlError('You are not allowed to link a call you did not answer.', 'FORBIDDEN');
      if (!world.state.cases.has(trim(input.caseID))) throw gqlError('Case not found', 'NOT_FOUND');
      call.caseId = trim(input.caseID);
      return true;
    },
    submitIncidentForm(_, { input }, ctx) {
      const a = attorney(ctx);
      const { world } = ctx;
      const caseID = trim(input.caseID);
      if (!world.state.cases.has(caseID)) throw gqlError('Case not found', 'NOT_FOUND');
      const by = trim(input.answeredByAttorneyID);
      if (by && !a.ids.includes(by)) throw gqlError('You are not allowed to file a form for another attorney.', 'FORBIDDEN');
      const callID = trim(input.callID) || null;
      if (callID && !world.state.calls.has(callID)) throw gqlError('Call not found', 'NOT_FOUND');
      const now = iso(world.now());
      const out = [];
      for (const ans of input.answers ?? []) {
        const field = world.state.formFields.find((/** @type {any} */ f) => f.id === trim(ans.fieldID));
        if (!field) throw gqlError(`Unknown form field ${ans.fieldID}`, 'NOT_FOUND');
        const opts = ans.optionIDs?.length ? ans.optionIDs : null;
        let rec = world.state.formResponses.find((/** @type {any} */ r) => r.caseID === caseID && r.callID === callID && r.fieldID === field.id);
        if (!rec) {
          rec = { id: newId(), caseID, callID, fieldID: field.id, createdAt: now };
          world.state.formResponses.push(rec);
        }
        Object.assign(rec, {
          valueText: ans.valueText ?? null, valueJSON: ans.valueJSON ?? null, selectedOptionIDs: opts,
          answeredByAttorneyID: by || a.attorneyId, updatedAt: now,
        });
        out.push(rec);
      }
      return out;
    },
    createCaseReport(_, { input }, ctx) {
      const a = attorney(ctx);
      const { world } = ctx;
      if (!world.state.cases.has(trim(input.caseID))) throw gqlError('Case not found', 'NOT_FOUND');
      const by = trim(input.attorneyID);
      if (by && !a.ids.includes(by)) throw gqlError('You are not allowed to file a report for another attorney.', 'FORBIDDEN');
      if (input.callID && !world.state.calls.has(trim(input.callID))) throw gqlError('Call not found', 'NOT_FOUND');
      if (!input.leoConductTypeID) throw gqlError('Choose how law enforcement conducted itself.', 'REPORT_INCOMPLETE');
      if (!world.state.leoConductTypes.some((/** @type {any} */ t) => t.id === input.leoConductTypeID)) throw gqlError('Conduct type not found', 'NOT_FOUND');
      for (const d of input.dispositionTypeIDs ?? []) {
        if (!world.state.dispositionTypes.some((/** @type {any} */ t) => t.id === d)) throw gqlError('Disposition type not found', 'NOT_FOUND');
      }
      if (!input.attestation) throw gqlError('Confirm that the report is true and complete.', 'REPORT_INCOMPLETE');
      const rec = {
        id: newId(), caseID: trim(input.caseID), callID: input.callID ?? null, attorneyID: by || a.attorneyId,
        leoConductTypeID: input.leoConductTypeID, dispositionTypeIDs: input.dispositionTypeIDs ?? null,
        lfrNotes: input.lfrNotes ?? null, attestation: true, createdAt: iso(world.now()),
      };
      world.state.caseReports.push(rec);
      return rec;
    },
  },
};
