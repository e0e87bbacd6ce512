import type { Route } from '../http/router.ts';
import { authRoutes } from './auth.ts';
import { systemRoutes } from './system.ts';

// Routes under /api/v1, one table per REST family. A new family is a module
// exporting its Route[] (see auth.ts), listed here.
export const apiRoutes: Route[] = [
  ...systemRoutes,
  ...authRoutes,
];

// Paths that keep answering while the server is in maintenance.
export const MAINTENANCE_EXEMPT = new Set(['/system/status']);
